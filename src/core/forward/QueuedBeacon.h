#pragma once

#include <cstdint>
#include <string>

namespace kavetra {

// One beacon waiting to be forwarded: what every target needs and nothing more.
struct QueuedBeacon {
    // The receive time in milliseconds since 1970-01-01 00:00:00 UTC.
    std::int64_t receivedAtMs = 0;
    // The frame after the KISS command byte (92 bytes for a beacon: header and payload).
    std::string frame;

    friend bool operator==(const QueuedBeacon&, const QueuedBeacon&) = default;
};

} // namespace kavetra
