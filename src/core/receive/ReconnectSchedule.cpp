#include "core/receive/ReconnectSchedule.h"

#include <algorithm>

namespace kavetra {

ReconnectSchedule::ReconnectSchedule(int configuredSeconds, int ceiling)
    : m_configured(std::max(configuredSeconds, 0)), m_ceiling(std::max(ceiling, 1)),
      m_next(m_configured) {}

std::optional<int> ReconnectSchedule::nextDelay() {
    if (!enabled()) {
        return std::nullopt;
    }
    const int delay = m_next;
    const int ceiling = std::max(m_configured, m_ceiling);
    // Halving the ceiling first keeps the doubling clear of overflow.
    m_next = delay > ceiling / 2 ? ceiling : delay * 2;
    return delay;
}

} // namespace kavetra
