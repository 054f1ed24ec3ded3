// Text dump text: read whole and in pieces; both must agree, failures included.

#include "FuzzSupport.h"
#include "core/readers/TextDumpReader.h"

namespace kavetra::fuzz {
namespace {

// Reads the same bytes twice, once as one text and once through a MemorySource cut at the points
// cutsFor picks, and requires both readings to agree in result, error number and content, so piece
// boundaries can never change the outcome, not even for a failure.
void readDump(std::string_view input) {
    Reading whole(0);
    const ImportResult wholeResult = readTextDumpText(input, whole.context);
    require(wholeResult.status != ImportStatus::CannotOpen &&
                wholeResult.status != ImportStatus::ReadError,
            "a dump in memory is always readable");
    // A success must carry error number zero and a failure a nonzero one.
    require(wholeResult.ok() == (wholeResult.errorNumber == 0), "only failures carry a number");
    require(wholeResult.recordsAdded == whole.store.recordCount() &&
                wholeResult.framesRead == wholeResult.recordsAdded,
            "every block added is counted");
    require(whole.diagnostics.text().empty() && whole.receiveTimeText == "before",
            "a dump touches neither the diagnostic log nor the receive time");

    Reading pieces(1);
    MemorySource source(input, cutsFor(input));
    const ImportResult result = readTextDump(source, pieces.context);
    require(sameReading(pieces, result, whole, wholeResult) &&
                result.errorNumber == wholeResult.errorNumber,
            "pieces read like the whole dump");
}

} // namespace
} // namespace kavetra::fuzz

// libFuzzer reserves nonzero return values, so this always returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::readDump(kavetra::fuzz::asText(data, size));
    return 0;
}
