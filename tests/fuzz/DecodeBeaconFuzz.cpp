// decodeBeacon on any payload.

#include "FuzzSupport.h"
#include "core/telemetry/BeaconDecoder.h"

namespace kavetra::fuzz {
namespace {

// The Reading uses slot 0, so its store is emptied and its receive time is "before" on every run.
void decode(std::string_view payload) {
    Reading reading;
    const DecodeStatus status = decodeBeacon(payload, reading.context);
    // The status depends only on the length: 76 bytes or more decode completely, and fewer give
    // ShortPayload, yet even a short payload still stores one record.
    require(status == (payload.size() >= 76 ? DecodeStatus::Complete : DecodeStatus::ShortPayload),
            "a payload decodes completely exactly when it reaches byte 76");
    require(reading.store.recordCount() == 1, "one record per payload");
    // The dump length is two hex digits per byte plus two: a 10-byte payload gives 22 characters,
    // and an empty one gives 2.
    require(reading.diagnostics.text().size() == 2 * payload.size() + 2,
            "the hex dump shows every byte");

    // Records are numbered from 1, and the store holds exactly one here.
    const TelemetryRecord& record = reading.store.recordAt(1);
    require(record.rxTimeText == "before", "the record takes the receive time");
    require(record.subsystemFlags.empty() ||
                (record.subsystemFlags.size() == 8 &&
                 record.subsystemFlags.find_first_not_of("01") == std::string::npos),
            "the flags are eight bits or none");
    require(record.rtcText.empty() || record.rtcText.size() == 10 || record.rtcText.size() == 19,
            "the clock is a date, a date and time, or nothing");
    // Each channel value must be whole and within -2^32 to 2^32 - 1; casting to long and comparing
    // rejects fractions and NaN.
    for (const double value : record.channelValues) {
        require(value >= -4294967296.0 && value <= 4294967295.0 &&
                    value == static_cast<long>(value),
                "every value is a whole number in range");
    }
}

} // namespace
} // namespace kavetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::decode(kavetra::fuzz::asText(data, size));
    return 0;
}
