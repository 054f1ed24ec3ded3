#pragma once

#include "core/receive/BeaconRoad.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string_view>

class QTimer;

namespace kavetra {

// What became of one live beacon, for the front end's status line.
struct LiveBeaconReport {
    // Its number in the store; 0 when the store was full.
    int recordNumber = 0;
    // The chunk's length as received.
    qsizetype chunkSize = 0;
    // The log it went into, or the one it waits for.
    QString logPath;
    bool logged = false;
    // Beacons waiting for the log after this one.
    qsizetype waiting = 0;
    // Oldest waiting beacons dropped since start because too many waited.
    qulonglong dropped = 0;
    // The system's words for the failure when it was not logged.
    QString failureReason;
    // The receive time as the log's timestamp frame holds it.
    QString receiveTime;
    long long sequence = 0;
    // The source that heard it first (see BeaconRoad::setSources).
    int source = 0;
};

// The beacon road with Qt's timers and signals around it, for the window and the station: it
// tries the waiting chunks every retryInterval ms while some wait, and tells what happens.
class LiveRoad : public QObject, private RoadObserver {
    Q_OBJECT
public:
    static constexpr int retryInterval = 10000;

    // Decodes into `context`, which must outlive the road; logs into `logFolder`.
    LiveRoad(ReadingContext context, const QString& logFolder, QObject* parent = nullptr);

    BeaconRoad& road() { return m_road; }
    const BeaconRoad& road() const { return m_road; }

    void setClock(BeaconRoad::Clock clock) { m_road.setClock(std::move(clock)); }
    void setLogFolder(const QString& folder);
    QString logFolder() const;

    // One read of the connection (see BeaconRoad::receive); the number of beacons.
    int receive(std::string_view read, int source = 0);
    // A new connection begins.
    void startStream() { m_road.startStream(); }
    // A new connection of one of several sources begins (see BeaconRoad::setSources).
    void startSourceStream(int source) { m_road.startStream(source); }

    // Tries the waiting chunks at once (the timer does it every retryInterval ms).
    void retryLog();
    qsizetype waitingCount() const { return static_cast<qsizetype>(m_road.waitingCount()); }
    // Writes the waiting chunks into a file the user chose; the failure's words, or an empty
    // text when they are all written.
    QString writeWaitingTo(const QString& file);

    // The retry timer ("LogRetryTimer").
    QTimer* retryTimer() const { return m_retryTimer; }

signals:
    // Decoded into record `recordNumber` (0: the store was full); the log comes next. Connect
    // directly to act before the log is written.
    void recordStored(int recordNumber);
    // The log step of a beacon is done.
    void beaconHandled(const kavetra::LiveBeaconReport& report);
    // A failure episode of the log began: once per episode.
    void logFailureBegan(const QString& path, const QString& reason, const QString& failureMessage);
    // Everything that waited is in the log again.
    void logWritesAgain(qulonglong dropped);
    // The number of beacons waiting for the log changed.
    void waitingCountChanged(qsizetype waiting);

private:
    void beaconStored(const RoadBeacon& beacon) override;
    void beaconLogged(const RoadBeacon& beacon, const KissLogStep& step) override;
    void logFailed(const KissLogError& error) override;
    void logRecovered(unsigned long long dropped) override;
    void waitingChanged(size_t waiting) override;
    void updateTimer();

    // The road calls its observer (this) only while it receives or retries, never while it is
    // destroyed: it needs no unhooking.
    BeaconRoad m_road;
    QTimer* m_retryTimer;
};

} // namespace kavetra
