#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kavetra {

// Lets the view follow a burst of live beacons without drawing for each one: the first beacon
// is shown as soon as the read that brought it is done, those that come within the next
// interval together when it is over.
class LiveThrottle : public QObject {
    Q_OBJECT
public:
    LiveThrottle(std::chrono::milliseconds interval, std::function<void()> refresh,
                 QObject* parent = nullptr);

    // Something new is to be shown.
    void note();
    bool pending() const { return m_pending; }
    // The view has been brought up to date otherwise: nothing is pending.
    void clear() { m_pending = false; }

private:
    void timerFired();

    std::chrono::milliseconds m_interval;
    std::function<void()> m_refresh;
    QTimer m_timer;
    bool m_pending = false;
};

} // namespace kavetra
