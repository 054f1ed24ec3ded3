#pragma once

#include "core/forward/ForwardQueue.h"
#include "core/forward/InfluxLine.h"
#include "core/forward/RetryPolicy.h"
#include "core/forward/SatnogsForm.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <optional>

class QNetworkReply;

namespace kavetra {

// Where one target's beacons go and how.
struct ForwardTargetSettings {
    enum class Kind { Satnogs, Influx };
    Kind kind = Kind::Satnogs;
    QUrl url;
    // Sent as "Authorization: Token <token>" when not empty; never part of any text we show.
    QString token;
    // Certificate authorities trusted besides the system's (TLS_CA_FILE).
    QList<QSslCertificate> extraCaCertificates;
    // The fields of every SatNOGS post.
    SatnogsStation station;
    // The InfluxDB station tag.
    std::string stationTag;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    RetrySchedule schedule;
    // Beacons per request where the target takes several (InfluxDB).
    size_t batchSize = 1000;
};

// Drains one durable queue into one HTTP target, oldest beacon first, one request at a time.
// A beacon leaves the queue only on a 2xx (or, for any other 4xx, once it is in rejected.jsonl);
// everything else is tried again after a growing delay. An outage is told once when it begins and
// once when the queue has been delivered after it.
class ForwardTarget : public QObject {
    Q_OBJECT
public:
    ForwardTarget(ForwardTargetSettings settings, ForwardQueue& queue,
                  std::filesystem::path rejectedFile, QObject* parent = nullptr);
    ~ForwardTarget() override;

    // "SatNOGS DB" or "InfluxDB": how the operator knows the target.
    QString name() const;
    // New beacons are durable in the queue: send them unless a request or a retry waits.
    void wake();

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

private:
    void sendNext();
    void finished(QNetworkReply* reply);
    void delivered(size_t count);
    void rejected(const QueuedBeacon& beacon, int status, const QByteArray& body);
    // `answered`: the target gave an HTTP answer (the reason names it).
    void retryLater(const QString& reason, std::optional<std::chrono::seconds> retryAfter,
                    bool answered = false);
    void endOutageIfDrained(bool force);
    QString transportReason(QNetworkReply* reply) const;
    // Reads what the answer holds so far, keeping its first maxRejectedBody bytes.
    void keepAnswerStart(QNetworkReply* reply);

    ForwardTargetSettings m_settings;
    ForwardQueue& m_queue;
    std::filesystem::path m_rejectedFile;
    QNetworkAccessManager m_network;
    InfluxPointWriter m_points;
    QTimer m_retryTimer;
    QNetworkReply* m_reply = nullptr;
    std::vector<QueuedBeacon> m_inFlight;
    QStringList m_sslErrors;
    QByteArray m_answerBody;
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
