/*
 * Words the running drop total of a list relative to m_base, the total when the last episode
 * ended. m_told limits noteDropped to one line per episode until endEpisode clears it.
 */
#include "apps/station/WaitingDrops.h"

namespace kavetra {

// The singular is used only for exactly one, e.g. "1 beacon" but "3 beacons".
std::string WaitingDrops::count(unsigned long long number) const {
    return std::to_string(number) + " " + (number == 1 ? m_entry : m_entries);
}

std::optional<std::string> WaitingDrops::noteDropped(unsigned long long dropped,
                                                     std::size_t waiting) {
    if (m_told || dropped <= m_base) {
        return std::nullopt;
    }
    m_told = true;
    return count(dropped - m_base) + " dropped from the waiting list (" + std::to_string(waiting) +
           " wait, the most it holds); the oldest keep going while " + "the failure lasts";
}

std::optional<std::string> WaitingDrops::endEpisode(unsigned long long dropped) {
    const unsigned long long base = m_base;
    // The base moves even when nothing was dropped. With base 5 and dropped 12, the line says 7
    // were dropped and the base becomes 12.
    m_base = dropped;
    m_told = false;
    if (dropped <= base) {
        return std::nullopt;
    }
    return count(dropped - base) + " dropped from the waiting list";
}

} // namespace kavetra
