/*
 * Flags a frame as a duplicate when identical bytes arrived less than m_window milliseconds
 * earlier. A map holds each frame's latest time, and a queue of sightings in arrival order drives
 * their expiry.
 */
#include "core/forward/DuplicateFilter.h"

namespace kavetra {

bool DuplicateFilter::isDuplicate(std::string_view frame, std::int64_t receivedAtMs) {
    forgetBefore(receivedAtMs - m_window);
    std::string key(frame);
    const auto [it, inserted] = m_lastSeen.try_emplace(key, receivedAtMs);
    const bool duplicate = !inserted && receivedAtMs - it->second < m_window;
    // Each sighting, repeat or not, restarts the frame's window.
    it->second = receivedAtMs;
    m_sightings.emplace_back(receivedAtMs, std::move(key));
    return duplicate;
}

void DuplicateFilter::forgetBefore(std::int64_t oldestKeptMs) {
    while (!m_sightings.empty() && m_sightings.front().first <= oldestKeptMs) {
        const auto found = m_lastSeen.find(m_sightings.front().second);
        // Only the newest sighting of a frame removes it.
        if (found != m_lastSeen.end() && found->second <= oldestKeptMs) {
            m_lastSeen.erase(found);
        }
        m_sightings.pop_front();
    }
}

} // namespace kavetra
