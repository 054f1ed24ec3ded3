// SatNOGS CSV text: read whole, in pieces and with a log that keeps nothing.

#include "FuzzSupport.h"
#include "core/readers/SatnogsCsvReader.h"

namespace kavetra::fuzz {
namespace {

// The text entry point on slot 0 gives the reference reading; the piecewise and silent readings
// reuse slot 1, emptied on each construction.
void readExport(std::string_view input) {
    Reading whole(0);
    const ImportResult wholeResult = readSatnogsCsvText(input, whole.context);
    require(wholeResult.ok(), "an export in memory reads to its end");
    // Every line read either becomes a record or is counted as refused by the full store; for
    // example, 10 frames might give 7 added and 3 not stored.
    require(wholeResult.framesRead == wholeResult.recordsAdded + wholeResult.notStored,
            "every line gives a record or is refused by the full store");
    for (int n = 1; n <= whole.store.recordCount(); ++n) {
        const std::string& rxTime = whole.store.recordAt(n).rxTimeText;
        // At most 23 characters ending in " UTC" leaves at most 19 for the date and time itself.
        require(rxTime.size() <= 23 && rxTime.ends_with(" UTC"),
                "the receive time is at most 19 characters and \" UTC\"");
    }
    {
        Reading pieces(1);
        MemorySource source(input, cutsFor(input));
        // The source-based reader, fed up to three cuts from cutsFor, must match the text reader,
        // including the diagnostic text itself.
        const ImportResult result = readSatnogsCsv(source, pieces.context);
        require(sameReading(pieces, result, whole, wholeResult) &&
                    pieces.diagnostics.text() == whole.diagnostics.text(),
                "pieces read like the whole export");
    }
    {
        // A log that keeps nothing must leave the records and counts the same as the whole
        // reading, with no text.
        Reading silent(1, 0);
        const ImportResult result = readSatnogsCsvText(input, silent.context);
        require(sameReading(silent, result, whole, wholeResult) &&
                    silent.diagnostics.text().empty(),
                "a log that keeps nothing changes no record");
    }
}

} // namespace
} // namespace kavetra::fuzz

// Always returns 0; a broken property aborts through require.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::readExport(kavetra::fuzz::asText(data, size));
    return 0;
}
