// KISS log bytes: read whole, in pieces, with a log that keeps nothing and with a small cap;
// all four must agree.

#include "FuzzSupport.h"
#include "core/readers/KissLogReader.h"

namespace kavetra::fuzz {
namespace {

// The whole reading in slot 0 is the reference. The three later readings reuse slot 1, and each
// construction empties that store, so they run one after another without mixing records.
void readLog(std::string_view input) {
    Reading whole(0);
    const ImportResult wholeResult = readKissLog(input, whole.context);
    // Any bytes at all must read to their end, since a log in memory has no read errors.
    require(wholeResult.ok(), "a log in memory reads to its end");
    const std::string& log = whole.diagnostics.text();
    {
        Reading pieces(1);
        // The same bytes arrive in pieces split at up to three positions from cutsFor, which are
        // the same each time for one input, so a failure can be repeated.
        MemorySource source(input, cutsFor(input));
        const ImportResult result = readKissLog(source, pieces.context);
        require(sameReading(pieces, result, whole, wholeResult) && pieces.diagnostics.text() == log,
                "pieces read like the whole log");
    }
    {
        // A diagnostic limit of 0 keeps no text, yet the records and counts must match the whole
        // reading.
        Reading silent(1, 0);
        const ImportResult result = readKissLog(input, silent.context);
        require(sameReading(silent, result, whole, wholeResult) &&
                    silent.diagnostics.text().empty(),
                "a log that keeps nothing changes no record");
    }
    {
        const size_t cap = 64;
        Reading capped(1, cap);
        const ImportResult result = readKissLog(input, capped.context);
        const std::string& kept = capped.diagnostics.text();
        // The size comparison comes first, so compare is reached only when log.size() -
        // kept.size() cannot wrap; the kept text must equal the tail of the full log.
        require(sameReading(capped, result, whole, wholeResult) && kept.size() <= cap &&
                    log.size() >= kept.size() &&
                    log.compare(log.size() - kept.size(), kept.size(), kept) == 0,
                "a capped log keeps the newest end of the whole log");
    }
}

} // namespace
} // namespace kavetra::fuzz

// Always returns 0; failures abort through require.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::readLog(kavetra::fuzz::asText(data, size));
    return 0;
}
