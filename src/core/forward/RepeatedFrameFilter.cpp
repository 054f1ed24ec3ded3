/*
 * Decides for each received frame whether its bytes repeat a recent one. It keeps a map from hash
 * to newest sighting time and a queue of sightings in arrival order. Each call first expires
 * sightings older than the window, then records the new one, then trims the queue to maxSightings.
 */
#include "core/forward/RepeatedFrameFilter.h"

namespace kavetra {

namespace {

// FNV-1a: the same key for the same bytes in every run.
std::uint64_t keyOf(std::string_view frame) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : frame) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    return hash;
}

} // namespace

bool RepeatedFrameFilter::isDuplicate(std::string_view frame, std::int64_t receivedAtMs) {
    forgetBefore(receivedAtMs - m_window);
    const std::uint64_t key = keyOf(frame);
    const auto [it, inserted] = m_lastSeen.try_emplace(key, receivedAtMs);
    // Strictly less than the window: with 600000 ms, sightings at 0 and 600000 are two beacons.
    const bool duplicate = !inserted && receivedAtMs - it->second < m_window;
    it->second = receivedAtMs;
    m_sightings.emplace_back(receivedAtMs, key);
    // Trimming forgets everything up to the oldest sighting's time, so sightings sharing that
    // millisecond leave together.
    while (m_sightings.size() > maxSightings) {
        forgetBefore(m_sightings.front().first);
    }
    return duplicate;
}

void RepeatedFrameFilter::forgetBefore(std::int64_t oldestKeptMs) {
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
