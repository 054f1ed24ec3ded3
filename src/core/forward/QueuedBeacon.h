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
    // The time of its InfluxDB point in nanoseconds, fixed when it was queued (see
    // pointTimeNs()); 0 for a beacon queued without one, which then gets a time from its bytes.
    std::int64_t pointTimeNs = 0;

    friend bool operator==(const QueuedBeacon&, const QueuedBeacon&) = default;
};

// The point time of the `index`-th beacon (from 0) received in the millisecond `receivedAtMs`:
// unique for every beacon of the live road, and the same whenever that beacon is queued again
// (after a restart, from the daily log), so that InfluxDB overwrites rather than doubles it.
inline std::int64_t pointTimeNs(std::int64_t receivedAtMs, int index) {
    return receivedAtMs * 1'000'000 + index % 1'000'000;
}

} // namespace kavetra
