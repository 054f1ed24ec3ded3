#pragma once

#include "core/forward/ForwardQueue.h"
#include "core/forward/MqttMessages.h"
#include "core/forward/MqttSettings.h"
#include "core/forward/RetryPolicy.h"
#include "live/MqttLink.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavetra {

// What the MQTT sender needs besides the broker and its topics.
struct MqttSenderSettings {
    MqttSettings mqtt;
    // The program and its version, for the station's device in Home Assistant.
    std::string software = "kavetra-station";
    std::string version;
    RetrySchedule schedule;
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
    // Beacons published before their acknowledgements are waited for.
    size_t batchSize = 500;
    // The station's status is published at most this often.
    std::chrono::milliseconds stationInterval = std::chrono::seconds(10);
};

// Drains one durable queue into an MQTT broker, oldest beacon first: each beacon on the beacon
// topic with QoS 1, a batch at a time. A beacon leaves the queue only after the broker's PUBACK
// with a reason code below 0x80; a refusal (a topic the broker's ACL denies, a quota) and a lost
// connection leave it waiting, tried again after a growing delay. An outage or a refusal is
// told once when it begins, and once when the queue has been delivered after it.
//
// While connected it also keeps the retained topics right: the status ("online"; the broker's
// last will says "offline" when the connection is cut, stop() says it on a clean stop), each
// channel's newest value, the station's status, and Home Assistant's discovery messages (sent
// again whenever Home Assistant announces "online").
class MqttSender : public QObject {
    Q_OBJECT
public:
    MqttSender(MqttSenderSettings settings, ForwardQueue& queue, QObject* parent = nullptr);
    // Without stop(), the connection is cut: the broker then publishes "offline" itself.
    ~MqttSender() override;

    // "MQTT": how the operator knows the target.
    QString name() const { return QStringLiteral("MQTT"); }
    // New beacons are durable in the queue: connect, or send them unless a batch or a retry
    // waits.
    void wake();
    // Publishes "offline" on the status topic and disconnects (waits at most `wait`).
    void stop(std::chrono::milliseconds wait = std::chrono::seconds(2));
    // The station's status; published at once when connected and changed, at most every
    // stationInterval.
    void setStationFacts(const MqttStationFacts& facts);

    const ForwardQueue& queue() const { return m_queue; }
    const MqttTopics& topics() const { return m_topics; }
    // What the broker said last and when ("PUBACK at 2026-12-13T03:01:40.123Z"); empty before
    // the first answer.
    QString lastAnswer() const { return m_lastAnswer; }
    bool inOutage() const { return m_outage; }
    bool isConnected() const { return m_link.isConnected(); }
    unsigned long long deliveredCount() const { return m_delivered; }
    // Never: the broker refuses a topic, not a beacon, so every beacon waits.
    unsigned long long rejectedCount() const { return 0; }

signals:
    // One line for the operator's log; `problem` for what needs attention.
    void logLine(const QString& line, bool problem);
    // The broker answered (lastAnswer() has changed).
    void answered();
    // The queue's length changed.
    void waitingChanged(size_t waiting);

private:
    void connectNow();
    void retryTimeout();
    void connected();
    void endOutageAfterConnect();
    void down(const QString& reason, int reasonCode);
    void published(std::uint64_t token, int reasonCode);
    void message(const QString& topic, const QByteArray& payload);
    void sendNext();
    // The batch is answered (or the connection ended): what the broker took leaves the queue.
    void settleBatch();
    void delivered(size_t count);
    void retryLater(const QString& reason, bool answered);
    void endOutageIfDrained(bool force);
    void publishDiscovery();
    void publishStation();
    void publishRetained(const MqttMessage& message);

    MqttSenderSettings m_settings;
    ForwardQueue& m_queue;
    MqttTopics m_topics;
    MqttLink m_link;
    MqttBeaconWriter m_writer;
    QTimer m_retryTimer;
    QTimer m_stationTimer;
    // The batch on its way: its beacons and the broker's answer to each (none yet: -1).
    std::vector<QueuedBeacon> m_batch;
    std::vector<int> m_answers;
    std::unordered_map<std::uint64_t, size_t> m_batchTokens;
    size_t m_unanswered = 0;
    // Refusals of the retained messages are told once, until one is taken again.
    std::unordered_map<std::uint64_t, std::string> m_retainedTokens;
    bool m_retainedRefusalTold = false;
    std::optional<MqttStationFacts> m_facts;
    std::optional<MqttStationFacts> m_factsSent;
    std::chrono::steady_clock::time_point m_stationSentAt;
    bool m_connecting = false;
    bool m_stopped = false;
    int m_failures = 0;
    bool m_outage = false;
    bool m_recovering = false;
    unsigned long long m_deliveredSinceOutage = 0;
    unsigned long long m_delivered = 0;
    QString m_lastAnswer;
};

} // namespace kavetra
