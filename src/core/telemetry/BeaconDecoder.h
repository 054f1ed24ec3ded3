#pragma once

#include "core/telemetry/ReadingContext.h"

#include <string_view>

namespace kavetra {

inline constexpr size_t beaconPayloadSize = 90;

enum class DecodeStatus {
    Complete,
    // The payload ended before a value it holds: the record stays with what was written.
    ShortPayload,
    // The store already held its capacity: no record and no diagnostic line were added.
    StoreFull,
};

// Appends one record for the payload (positions counted from 1, big-endian) to the store and
// its hex dump to the diagnostic log. The record's receive time is context.receiveTimeText.
[[nodiscard]] DecodeStatus decodeBeacon(std::string_view payload, ReadingContext& context);

} // namespace kavetra
