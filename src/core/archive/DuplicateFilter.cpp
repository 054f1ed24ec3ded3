/*
 * Decides whether an archive record repeats one already taken, mapping each key to the receive
 * times it was taken at, with a separate set for keys taken without a time. isCopy looks up both,
 * then records the key; forgetFarFrom prunes the times far from the current record once the count
 * reaches m_forgetAbove.
 */
#include "core/archive/DuplicateFilter.h"

#include <algorithm>
#include <cstring>

namespace kavetra::cli {

namespace {

// A key that tells beacons and blocks apart, so that a frame never equals a block.
void keyOf(const ArchiveRecord& record, std::string& key) {
    key.clear();
    if (!record.textDump) {
        key.push_back('F');
        key.append(record.frame);
        return;
    }
    key.push_back('T');
    key.append(record.record.rtcText);
    key.push_back('\0');
    const auto& values = record.record.channelValues;
    key.append(reinterpret_cast<const char*>(values.data()), sizeof(double) * values.size());
}

long long distance(long long a, long long b) {
    return a > b ? a - b : b - a;
}

} // namespace

bool DuplicateFilter::isCopy(const ArchiveRecord& record) {
    keyOf(record, m_key);
    // A key taken without a time makes any later record with that key a copy.
    if (m_timeless.count(m_key) > 0) {
        return true;
    }
    const auto found = m_timed.find(m_key);
    // A timeless record is a copy of any timed entry with its key, whatever the distance.
    if (!record.time) {
        if (found != m_timed.end() && !found->second.empty()) {
            return true;
        }
        m_timeless.insert(m_key);
        return false;
    }
    const long long time = *record.time;
    if (found != m_timed.end()) {
        const std::vector<long long>& times = found->second;
        if (std::any_of(times.begin(), times.end(),
                        [&](long long written) { return distance(written, time) < m_window; })) {
            return true;
        }
    }
    // The erase in forgetFarFrom may remove the entry that found points to, so the insert below
    // looks the key up again.
    if (m_timedCount >= m_forgetAbove) {
        forgetFarFrom(time);
    }
    m_timed[m_key].push_back(time);
    ++m_timedCount;
    return false;
}

void DuplicateFilter::forgetFarFrom(long long time) {
    for (auto it = m_timed.begin(); it != m_timed.end();) {
        std::vector<long long>& times = it->second;
        const auto far = std::remove_if(times.begin(), times.end(), [&](long long written) {
            return distance(written, time) >= m_window;
        });
        m_timedCount -= static_cast<size_t>(times.end() - far);
        times.erase(far, times.end());
        // A key left with no times is erased, so a timeless record never matches a key whose times
        // were all forgotten.
        it = times.empty() ? m_timed.erase(it) : std::next(it);
    }
    // Records that all lie within the window stay; forgetting waits until there are twice as many.
    m_forgetAbove = std::max(m_forgetAbove, 2 * m_timedCount);
}

} // namespace kavetra::cli
