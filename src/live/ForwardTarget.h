#pragma once

#include "core/config/ConfigFile.h"
#include "core/forward/ForwardQueue.h"
#include "core/forward/ForwardTargetDescription.h"
#include "core/forward/RetryPolicy.h"
#include "core/forward/StationFacts.h"
#include "core/orbit/RecordPositions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kavetra {

// What the forwarding gives every sender it makes (see ForwardSenders.h).
struct SenderContext {
    const Configuration& configuration;
    ForwardQueue& queue;
    // Where beacons a target refuses for good are kept.
    std::filesystem::path rejectedFile;
    // How long one request may take.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    RetrySchedule schedule;
    // Beacons per request at most; 0 for the target's own (its description's maxBatch).
    size_t maxBatch = 0;
    // Certificate authorities trusted besides the system's (TLS_CA_FILE).
    QList<QSslCertificate> extraCaCertificates;
};

// Drains one durable queue into one target, oldest beacon first, one request at a time; each
// target has a sender of its own, derived from this class, that only makes and sends its
// requests. A beacon leaves the queue only once the target took it (or, where the answer says
// it never will, once it is in rejected.jsonl); everything else is tried again after a growing
// delay. An outage is told once when it begins and once when the queue has been delivered
// after it.
class ForwardTarget : public QObject {
    Q_OBJECT
public:
    ~ForwardTarget() override;

    const ForwardTargetDescription& description() const { return m_description; }
    // "SatNOGS DB": how the operator knows the target (its description's name).
    QString name() const;
    // New beacons are durable in the queue: send them unless a request or a retry waits.
    void wake();
    // The program ends: a request in flight is dropped without a word (its beacons stay in the
    // queue for the next start), and nothing is sent or tried again any more.
    void stop();
    // The station's state, for a target that passes it on (MQTT); the others ignore it.
    virtual void stationChanged(const StationFacts& facts);
    // New elements (fetched from TLE_URL): a target whose points carry the satellite's
    // position (InfluxDB) takes them for what it sends from now on; the others ignore them.
    virtual void elementsChanged(std::shared_ptr<const orbit::RecordPositions> positions);

    const ForwardQueue& queue() const { return m_queue; }
    // What the target said last and when ("HTTP 201 at 2026-12-13T03:01:40.123Z"); empty
    // before the first answer.
    QString lastAnswer() const { return m_lastAnswer; }
    bool inOutage() const { return m_outage; }
    // Beacons the target has taken since start.
    unsigned long long deliveredCount() const { return m_delivered; }
    unsigned long long rejectedCount() const { return m_rejected; }

signals:
    // One line for the operator's log; `problem` for what needs attention (an outage, a
    // rejected beacon), not for its end.
    void logLine(const QString& line, bool problem);
    // A request ended (lastAnswer() has changed).
    void answered();
    // The queue's length changed.
    void waitingChanged(size_t waiting);
    // Taking beacons off the queue could not be made durable, for `reason`.
    void queueFailed(const QString& reason);

protected:
    ForwardTarget(const ForwardTargetDescription& description, const SenderContext& context,
                  QObject* parent = nullptr);

    // Sends `beacons` (oldest first, at most the batch size) in one request, and later calls
    // finish() once for it.
    virtual void send(const std::vector<QueuedBeacon>& beacons) = 0;
    // Drops the request in flight; no finish() follows for it.
    virtual void cancel() = 0;
    // After stop(): a target that holds a connection says goodbye (MQTT's "offline").
    virtual void closing();
    // True when the target has told an outage that is still on by itself (MQTT's connection,
    // kept while nothing waits): the queue's outage that follows is then not told again.
    virtual bool outageTold() const;
    // How the request ended: `answer` decides (with the description's verdict), `reason` tells
    // it ("HTTP 503", "connection refused"), and `body` is the start of what the target said
    // (kept in rejected.jsonl).
    void finish(const DeliveryAnswer& answer, const QString& reason, const QByteArray& body);

    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    void sendNext();
    void delivered(size_t count);
    void rejected(const QueuedBeacon& beacon, int status, const QByteArray& body);
    // Takes `count` beacons off the queue, telling when that cannot be made durable.
    void takeOff(size_t count);
    // Counts a final answer after an outage.
    void noteFinalAnswer(size_t count);
    // `answered`: the target gave an answer (the reason names it).
    void retryLater(const QString& reason, std::optional<std::chrono::seconds> retryAfter,
                    bool answered = false);
    void endOutageIfDrained(bool force);

    const ForwardTargetDescription& m_description;
    ForwardQueue& m_queue;
    std::filesystem::path m_rejectedFile;
    std::chrono::milliseconds m_timeout;
    RetrySchedule m_schedule;
    size_t m_batchSize = 1;
    QTimer m_retryTimer;
    std::vector<QueuedBeacon> m_inFlight;
    bool m_sending = false;
    bool m_stopped = false;
    // After a batch was rejected, its beacons go one at a time to find the one at fault.
    size_t m_singlesLeft = 0;
    int m_failures = 0;
    bool m_outage = false;
    bool m_recovering = false;
    unsigned long long m_deliveredSinceOutage = 0;
    unsigned long long m_delivered = 0;
    unsigned long long m_rejected = 0;
    QString m_lastAnswer;
};

} // namespace kavetra
