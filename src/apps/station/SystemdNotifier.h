#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <string>

class QTimer;

namespace kavetra {

// Tells systemd (a unit of Type=notify) how the station is: READY=1 once it runs, STATUS= lines,
// WATCHDOG=1 from the event loop at half the unit's WatchdogSec, so that a loop that hangs gets
// the station restarted, and STOPPING=1 at the end. Does nothing without NOTIFY_SOCKET.
class SystemdNotifier : public QObject {
    Q_OBJECT
public:
    explicit SystemdNotifier(QObject* parent = nullptr);

    bool active() const { return m_active; }
    void ready();
    // Sent when it differs from the last one, at most once a second unless `now`; a text held
    // back goes with the next call after that second.
    void status(const std::string& text, bool now = false);
    void stopping();

private:
    void send(const std::string& state);

    bool m_active = false;
    std::string m_lastStatus;
    QElapsedTimer m_sinceStatus;
    QTimer* m_watchdog = nullptr;
};

} // namespace kavetra
