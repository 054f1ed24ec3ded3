#pragma once

#include "core/archive/ArchiveRecord.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavetra::cli {

// Tells the copies of records already written. Two beacons are copies when their frames are
// equal, whatever file or station they came from; two text dump blocks when their clock text and
// values are equal. A copy is one that lies strictly less than the window away in receive time
// from a written record, in either direction; when either has no receive time (text dumps never
// have one) the distance is unknown and the copy is left out whatever it is.
//
// Memory: the written beacons are remembered; once there are many, those at least a window away
// from the newest record taken are forgotten. That is exact for records in time order (--sort,
// daily logs, an export newest first) and for any order of moderate size.
class DuplicateFilter {
public:
    explicit DuplicateFilter(long long windowMilliseconds) : m_window(windowMilliseconds) {}

    // Whether the record is a copy of one taken before; if not, it is taken (remembered as
    // written).
    bool isCopy(const ArchiveRecord& record);

    // Beacons remembered with a receive time.
    size_t remembered() const { return m_timedCount; }

private:
    void forgetFarFrom(long long time);

    long long m_window;
    std::string m_key;
    std::unordered_map<std::string, std::vector<long long>> m_timed;
    std::unordered_set<std::string> m_timeless;
    size_t m_timedCount = 0;
    size_t m_forgetAbove = 16384;
};

} // namespace kavetra::cli
