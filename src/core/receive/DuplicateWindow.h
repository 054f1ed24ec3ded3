#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavetra {

// Tells a beacon heard by several receivers from a new one. A frame that another source heard
// less than `window` after (or before) the first arrival of the same frame is that beacon again;
// the frames are compared whole (the hash only finds the candidates). The same frame again from
// a source that already heard it is a new beacon (a repeater, or the satellite sending the same
// values twice): the log stays the record of what each receiver received, and later hearers of
// other sources join that newest beacon.
//
// Remembers each beacon for one window: at 200 beacons a second and a 30-second window that is
// 6000 frames of 92 bytes.
class DuplicateWindow {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // A window of 0 (or less) joins nothing: every frame is a beacon.
    explicit DuplicateWindow(std::chrono::milliseconds window = std::chrono::seconds(30));

    std::chrono::milliseconds window() const { return m_window; }

    // The frame heard by `source` at `at`: the number of the earlier beacon it joins (given to
    // remember()), or none when it is a beacon of its own, which the caller then remembers.
    std::optional<long long> join(std::string_view frame, int source, TimePoint at);
    // A new beacon numbered `beacon`, first heard by `source` at `at`.
    void remember(std::string_view frame, int source, TimePoint at, long long beacon);

    // The beacons remembered now.
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        TimePoint first;
        long long beacon = 0;
        // Sources that heard it, as bits (sources from 64 on share the last bit).
        std::uint64_t heardBy = 0;
    };
    void forget(TimePoint at);
    static std::uint64_t bit(int source);

    std::chrono::milliseconds m_window;
    std::unordered_map<std::string, Entry> m_entries;
    // Arrival order, to forget the oldest: the frame and the beacon it was remembered as.
    struct Arrival {
        TimePoint at;
        std::string_view frame; // the map's key, stable while the entry lives
        long long beacon = 0;
    };
    std::deque<Arrival> m_order;
};

} // namespace kavetra
