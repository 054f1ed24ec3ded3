#pragma once

#include <optional>

namespace kavetra {

// When to try again after a connection that failed or that the server closed: the configured
// delay first, then twice the previous one, up to `ceiling` (five minutes unless given). A
// configured delay longer than the ceiling is kept as it is. A delay of 0 (or less) means no
// reconnection.
class ReconnectSchedule {
public:
    static constexpr int longestDoubledDelay = 300;
    // A station finds its server back within a minute of its return, however long it was away:
    // one connection attempt a minute costs a local server nothing.
    static constexpr int stationLongestDelay = 60;

    explicit ReconnectSchedule(int configuredSeconds = 0, int ceiling = longestDoubledDelay);

    bool enabled() const { return m_configured > 0; }

    // The delay before the next attempt, in seconds; none when reconnection is off. Each call
    // counts as one more attempt.
    std::optional<int> nextDelay();

    // After a connection succeeded: the next failure waits the configured delay again.
    void reset() { m_next = m_configured; }

private:
    int m_configured;
    int m_ceiling;
    int m_next;
};

} // namespace kavetra
