#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kavetra {

// Two TNCs on one station, or a KISS server that echoes, hand over the same frame twice. A frame
// whose bytes equal one received within the window before is logged as received but forwarded
// only once. Every sighting renews the window, so an echo that keeps coming stays one beacon.
//
// Frames are remembered by a 64-bit hash of their bytes, and at most maxSightings sightings are
// kept (the oldest go first): a burst of a million beacons within the window, a TNC's backlog
// after a long outage, must not take the memory of a million frames.
class RepeatedFrameFilter {
public:
    static constexpr size_t maxSightings = 100000;

    explicit RepeatedFrameFilter(std::chrono::milliseconds window = std::chrono::minutes(10))
        : m_window(window.count()) {}

    // True when `frame` was seen less than the window before `receivedAtMs`; records the
    // sighting either way. Times are expected to grow; an earlier time is taken as it comes.
    bool isDuplicate(std::string_view frame, std::int64_t receivedAtMs);

    size_t remembered() const { return m_lastSeen.size(); }

private:
    void forgetBefore(std::int64_t oldestKeptMs);

    std::int64_t m_window;
    // The newest sighting of each frame, and the sightings in arrival order to expire them.
    std::unordered_map<std::uint64_t, std::int64_t> m_lastSeen;
    std::deque<std::pair<std::int64_t, std::uint64_t>> m_sightings;
};

} // namespace kavetra
