#include "ui/LiveThrottle.h"

namespace kavetra {

LiveThrottle::LiveThrottle(std::chrono::milliseconds interval, std::function<void()> refresh,
                           QObject* parent)
    : QObject(parent), m_interval(interval), m_refresh(std::move(refresh)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LiveThrottle::timerFired);
}

void LiveThrottle::note() {
    m_pending = true;
    if (!m_timer.isActive()) {
        // A beacon alone is shown as soon as the read that brought it is done.
        m_timer.start(0);
    }
}

void LiveThrottle::timerFired() {
    if (!m_pending) {
        return;
    }
    m_pending = false;
    m_refresh();
    // Beacons that come within the next interval wait for this timer.
    m_timer.start(m_interval);
}

} // namespace kavetra
