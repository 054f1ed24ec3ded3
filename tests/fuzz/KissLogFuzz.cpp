// KISS log bytes: read whole, in pieces, with a log that keeps nothing and with a small cap;
// all four must agree.

#include "FuzzSupport.h"
#include "sources/KissLogReader.h"

namespace kavetra::fuzz {
namespace {

void readLog(std::string_view input) {
    Reading wholeReading;
    const ImportResult wholeResult = readKissLog(input, wholeReading.context);
    require(wholeResult.ok(), "a log in memory reads to its end");
    const Outcome whole = Outcome::of(wholeReading, wholeResult);

    {
        Reading reading;
        MemorySource source(input, cutsFor(input));
        const Outcome pieces = Outcome::of(reading, readKissLog(source, reading.context));
        require(pieces.sameRecords(whole) && pieces.log == whole.log,
                "pieces read like the whole log");
    }
    {
        Reading reading(0);
        const Outcome silent = Outcome::of(reading, readKissLog(input, reading.context));
        require(silent.sameRecords(whole) && silent.log.empty(),
                "a log that keeps nothing changes no record");
    }
    {
        const size_t cap = 64;
        Reading reading(cap);
        const Outcome capped = Outcome::of(reading, readKissLog(input, reading.context));
        require(capped.sameRecords(whole) && capped.log.size() <= cap &&
                    whole.log.size() >= capped.log.size() &&
                    whole.log.compare(whole.log.size() - capped.log.size(), capped.log.size(),
                                      capped.log) == 0,
                "a capped log keeps the newest end of the whole log");
    }
}

} // namespace
} // namespace kavetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::readLog(kavetra::fuzz::asText(data, size));
    return 0;
}
