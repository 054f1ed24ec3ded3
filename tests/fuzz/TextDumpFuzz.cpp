// Text dump text: read whole and in pieces; both must agree, failures included.

#include "FuzzSupport.h"
#include "sources/TextDumpReader.h"

namespace kavetra::fuzz {
namespace {

void readDump(std::string_view input) {
    Reading wholeReading;
    const ImportResult wholeResult = readTextDumpText(input, wholeReading.context);
    require(wholeResult.status != ImportStatus::CannotOpen &&
                wholeResult.status != ImportStatus::ReadError,
            "a dump in memory is always readable");
    require(wholeResult.ok() == (wholeResult.errorNumber == 0), "only failures carry a number");
    require(wholeResult.recordsAdded == Reading::store().recordCount(),
            "every block added is counted");
    require(wholeReading.diagnostics.text().empty() && wholeReading.receiveTimeText == "before",
            "a dump touches neither the diagnostic log nor the receive time");
    const Outcome whole = Outcome::of(wholeReading, wholeResult);

    Reading reading;
    MemorySource source(input, cutsFor(input));
    const ImportResult result = readTextDump(source, reading.context);
    require(Outcome::of(reading, result).sameRecords(whole) &&
                result.errorNumber == wholeResult.errorNumber &&
                result.message == wholeResult.message,
            "pieces read like the whole dump");
}

} // namespace
} // namespace kavetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::readDump(kavetra::fuzz::asText(data, size));
    return 0;
}
