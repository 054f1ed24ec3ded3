/*
 * Wraps a BeaconRoad for the Qt side. Paths cross between QString and the file system's spelling
 * in both directions. Each call that can change the waiting queue (receive, retryLog,
 * writeWaitingTo) ends with updateTimer. The road's observer callbacks come back here and are
 * re-emitted as signals. The retry timer runs only while chunks wait, calling retryLog every
 * retryInterval ms.
 */
#include "live/LiveRoad.h"

#include "live/LocalPath.h"

#include <QTimer>

namespace kavetra {

LiveRoad::LiveRoad(ReadingContext context, const QString& logFolder, QObject* parent)
    : QObject(parent), m_road(context, localFsPath(logFolder)), m_retryTimer(new QTimer(this)) {
    m_retryTimer->setObjectName(QStringLiteral("LogRetryTimer"));
    m_retryTimer->setInterval(retryInterval);
    connect(m_retryTimer, &QTimer::timeout, this, &LiveRoad::retryLog);
    // Registered in the constructor so the first receive already reports; the road is a member, so
    // it cannot outlive this observer.
    m_road.setObserver(this);
}

void LiveRoad::setLogFolder(const QString& folder) {
    m_road.setLogFolder(localFsPath(folder));
}

QString LiveRoad::logFolder() const {
    return displayPath(m_road.logFolder().string());
}

int LiveRoad::receive(std::string_view read, int source) {
    const int beacons = m_road.receive(read, source);
    updateTimer();
    return beacons;
}

void LiveRoad::retryLog() {
    m_road.retryLog();
    updateTimer();
}

QString LiveRoad::writeWaitingTo(const QString& file) {
    const std::optional<KissLogError> error = m_road.writeWaitingTo(localFsPath(file));
    updateTimer();
    if (!error) {
        return {};
    }
    return displayPath(error->path) + ": " + QString::fromStdString(error->reason);
}

void LiveRoad::updateTimer() {
    if (m_road.waitingCount() == 0) {
        m_retryTimer->stop();
    } else if (!m_retryTimer->isActive()) {
        m_retryTimer->start();
    }
}

void LiveRoad::beaconStored(const RoadBeacon& beacon) {
    emit recordStored(beacon.recordNumber);
}

void LiveRoad::beaconLogged(const RoadBeacon& beacon, const KissLogStep& step) {
    LiveBeaconReport report;
    report.recordNumber = beacon.recordNumber;
    report.chunkSize = static_cast<qsizetype>(beacon.received.size());
    report.logPath = displayPath(step.path);
    report.logged = step.written;
    report.waiting = static_cast<qsizetype>(step.waiting);
    // Taken from the road's running total, not from the step, so every report carries the count
    // since start.
    report.dropped = m_road.droppedCount();
    if (step.error) {
        report.failureReason = QString::fromStdString(step.error->reason);
    }
    report.receiveTime = QString::fromLatin1(beacon.receiveTimeText.data(),
                                             static_cast<qsizetype>(beacon.receiveTimeText.size()));
    report.sequence = beacon.sequence;
    report.source = beacon.source;
    emit beaconHandled(report);
}

void LiveRoad::logFailed(const KissLogError& error) {
    const std::string_view message = kissLogFailureMessage(error.kind());
    emit logFailureBegan(
        displayPath(error.path), QString::fromStdString(error.reason),
        QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size())));
}

void LiveRoad::logRecovered(unsigned long long dropped) {
    emit logWritesAgain(dropped);
}

void LiveRoad::waitingChanged(size_t waiting) {
    emit waitingCountChanged(static_cast<qsizetype>(waiting));
}

} // namespace kavetra
