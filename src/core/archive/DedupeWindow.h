#pragma once

#include "core/archive/ArchiveRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace kavetra {

// Tells the copies of records already written. Two beacons are copies when their frames are
// equal, whatever file or station they came from; two text dump blocks when their clock text and
// values are equal. A copy is one that lies strictly less than the window away in receive time
// from a written record, in either direction; when either has no receive time (text dumps never
// have one) the distance is unknown and the copy is left out whatever it is.
//
// Memory: the written beacons are remembered; once there are many, those at least a window away
// from the newest record taken are forgotten. That is exact for records in time order (--sort,
// daily logs, an export newest first) and for any order of moderate size.
class DedupeWindow {
public:
    explicit DedupeWindow(long long windowMilliseconds) : m_window(windowMilliseconds) {}

    // Whether the record is a copy of one taken before; if not, it is taken (remembered as
    // written).
    bool isCopy(const ArchiveRecord& record);

    // Beacons remembered with a receive time.
    size_t remembered() const { return m_entries.size(); }

private:
    // One written record with a receive time: its key's hash, where the key lies in m_keys, and
    // the time. A key written at several times has an entry for each.
    struct Entry {
        std::uint64_t hash;
        size_t keyStart;
        size_t keyLength;
        long long time;
    };

    static std::uint64_t hashOf(std::string_view key);
    std::string_view keyAt(const Entry& entry) const {
        return std::string_view(m_keys).substr(entry.keyStart, entry.keyLength);
    }
    void add(std::uint64_t hash, long long time);
    // The slots index the entries by hash (open addressing, index + 1, 0 for free); rebuilt
    // whole when they fill up or after forgetting.
    void rebuildSlots(size_t slotCount);
    void forgetFarFrom(long long time);

    long long m_window;
    std::string m_key;
    // Millions of beacons pass: the remembered ones lie in flat arrays, not in a node per beacon,
    // so that taking one and forgetting it later costs no allocation.
    std::string m_keys;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_slots;
    std::unordered_set<std::string> m_timeless;
    size_t m_forgetAbove = 16384;
};

} // namespace kavetra
