#include "apps/station/SystemdNotifier.h"

#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <systemd/sd-daemon.h>

namespace kavetra {

SystemdNotifier::SystemdNotifier(QObject* parent) : QObject(parent) {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    m_active = socket != nullptr && *socket != '\0';
    if (!m_active) {
        return;
    }
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        m_watchdog = new QTimer(this);
        m_watchdog->setTimerType(Qt::PreciseTimer);
        m_watchdog->setInterval(static_cast<int>(usec / 2000));
        // From the event loop itself: a loop that no longer runs no longer sends it.
        connect(m_watchdog, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
        m_watchdog->start();
    }
}

void SystemdNotifier::ready() {
    send("READY=1");
}

void SystemdNotifier::status(const std::string& text, bool now) {
    // 50 beacons a second need not be 50 messages a second to systemd.
    if (text == m_lastStatus ||
        (!now && m_sinceStatus.isValid() && !m_sinceStatus.hasExpired(1000))) {
        return;
    }
    m_lastStatus = text;
    m_sinceStatus.start();
    send("STATUS=" + text);
}

void SystemdNotifier::stopping() {
    if (m_watchdog != nullptr) {
        m_watchdog->stop();
    }
    send("STOPPING=1");
}

void SystemdNotifier::send(const std::string& state) {
    if (m_active) {
        sd_notify(0, state.c_str());
    }
}

} // namespace kavetra
