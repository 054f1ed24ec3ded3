// SatNOGS CSV text: read whole, in pieces and with a log that keeps nothing.

#include "FuzzSupport.h"
#include "sources/SatnogsCsvReader.h"

namespace kavetra::fuzz {
namespace {

void readExport(std::string_view input) {
    Reading wholeReading;
    const ImportResult wholeResult = readSatnogsCsvText(input, wholeReading.context);
    require(wholeResult.ok(), "an export in memory reads to its end");
    require(wholeResult.framesRead == wholeResult.recordsAdded + wholeResult.notStored,
            "every line gives a record or is refused by the full store");
    const Outcome whole = Outcome::of(wholeReading, wholeResult);
    for (const TelemetryRecord& record : whole.records) {
        require(record.rxTimeText.size() <= 23 && record.rxTimeText.ends_with(" UTC"),
                "the receive time is at most 19 characters and \" UTC\"");
    }

    {
        Reading reading;
        MemorySource source(input, cutsFor(input));
        const Outcome pieces = Outcome::of(reading, readSatnogsCsv(source, reading.context));
        require(pieces.sameRecords(whole) && pieces.log == whole.log,
                "pieces read like the whole export");
    }
    {
        Reading reading(0);
        const Outcome silent = Outcome::of(reading, readSatnogsCsvText(input, reading.context));
        require(silent.sameRecords(whole) && silent.log.empty(),
                "a log that keeps nothing changes no record");
    }
}

} // namespace
} // namespace kavetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::readExport(kavetra::fuzz::asText(data, size));
    return 0;
}
