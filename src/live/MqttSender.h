#pragma once

#include "core/forward/MqttMessages.h"
#include "core/forward/MqttSettings.h"
#include "live/ForwardTarget.h"
#include "live/MqttLink.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavetra {

// An MQTT broker (MQTT_URL): each beacon as its JSON record on <prefix>/beacon with QoS 1, a
// batch of them on their way at once. The batch is answered once every beacon has its PUBACK:
// the beacons up to the first refused one (reason code 0x80 or more: a topic the broker's ACL
// denies, a quota) are taken, the rest wait; a lost connection leaves the unanswered ones
// waiting too (sent again with the same ids).
//
// The connection is kept while the program runs, also with nothing to send: it carries the
// retained topics. "online" on the status topic when connected, the broker's last will
// "offline" when the connection is cut (a crash, a kill, a cut cable), "offline" from us on a
// clean stop; each channel's newest value; the station's status (at most every 10 s); and Home
// Assistant's discovery messages (sent again whenever Home Assistant announces "online"). A
// connection that fails while nothing waits is tried again with the same growing delay, and
// told once.
class MqttSender : public ForwardTarget {
    Q_OBJECT
public:
    explicit MqttSender(const SenderContext& context, QObject* parent = nullptr);
    // Without stop(), the connection is cut: the broker then publishes "offline" itself.
    ~MqttSender() override;

    // The address conf.ini gives; empty when the target is off.
    static std::string address(const Configuration& configuration);
    // What conf.ini gets wrong for it, in words.
    static QStringList problems(const Configuration& configuration);

    void stationChanged(const StationFacts& facts) override;

    const MqttTopics& topics() const { return m_topics; }
    bool isConnected() const { return m_link.isConnected(); }

    // The station's status is published at most this often (tests shorten it).
    void setStationInterval(std::chrono::milliseconds interval) { m_stationInterval = interval; }

private:
    void send(const std::vector<QueuedBeacon>& beacons) override;
    void cancel() override;
    void closing() override;
    bool outageTold() const override { return m_linkOutageTold; }

    void connectNow();
    void connected();
    void down(const QString& reason, int reasonCode);
    void published(std::uint64_t token, int reasonCode);
    void message(const QString& topic, const QByteArray& payload);
    void publishBatch();
    // Every beacon of the batch is answered, or the connection ended (why, and the broker's
    // reason code when it refused it): tell the queue.
    void answerBatch(const QString& lostReason, int refusedCode);
    void publishDiscovery();
    void publishStation();
    void publishState();
    void publishRetained(const MqttMessage& message);

    MqttSettings m_settings;
    std::string m_software;
    RetrySchedule m_schedule;
    MqttTopics m_topics;
    MqttLink m_link;
    MqttBeaconWriter m_writer;
    QTimer m_reconnectTimer;
    QTimer m_stationTimer;
    std::chrono::milliseconds m_stationInterval = std::chrono::seconds(10);
    // The newest values go out at once, then at most once a second: a backlog or a burst
    // would otherwise cost a retained message per channel for every beacon.
    QTimer m_stateTimer;
    bool m_stateDue = false;
    // The batch the queue handed over: its beacons and the broker's answer to each (none yet:
    // -1); published once connected.
    std::vector<QueuedBeacon> m_batch;
    std::vector<int> m_answers;
    std::unordered_map<std::uint64_t, size_t> m_batchTokens;
    bool m_batchPublished = false;
    size_t m_unanswered = 0;
    // Refusals of the retained messages are told once, until one is taken again.
    std::unordered_map<std::uint64_t, std::string> m_retainedTokens;
    bool m_retainedRefusalTold = false;
    // The newest beacon the broker took: its values are published again after every
    // connection, since a broker started again without persistence has forgotten them.
    std::optional<QueuedBeacon> m_newest;
    std::optional<StationFacts> m_facts;
    std::optional<StationFacts> m_factsSent;
    std::chrono::steady_clock::time_point m_stationSentAt;
    bool m_connecting = false;
    bool m_closed = false;
    int m_linkFailures = 0;
    bool m_linkOutageTold = false;
};

} // namespace kavetra
