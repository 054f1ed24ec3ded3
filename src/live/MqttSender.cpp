#include "live/MqttSender.h"

#include "core/forward/HomeAssistantDiscovery.h"
#include "kavetra/Version.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <mosquitto.h>

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kavetra {

namespace {

QString reasonCodeText(int code) {
    return QStringLiteral("%1 (reason code %2)")
        .arg(QString::fromUtf8(mosquitto_reason_string(code)).toLower())
        .arg(code);
}

// Unique among the programs connected at once (two with one id push each other off the
// broker), and at most 23 characters, which every broker takes.
std::string clientId() {
    return QStringLiteral("kavetra-%1-%2")
        .arg(::getpid())
        .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QChar('0'))
        .toStdString();
}

MqttSettings settingsOf(const Configuration& configuration) {
    // The parser keeps only an address that reads as one; without it the target is off.
    return mqttSettings(configuration).value_or(MqttSettings{});
}

MqttLinkSettings linkSettings(const MqttSettings& settings, const MqttTopics& topics,
                              std::chrono::milliseconds timeout) {
    MqttLinkSettings link;
    link.broker = settings.broker;
    link.caFile = settings.caFile;
    link.clientId = clientId();
    link.willTopic = topics.status();
    link.willPayload = "offline";
    link.connectTimeout = timeout;
    return link;
}

} // namespace

MqttSender::MqttSender(const SenderContext& context, QObject* parent)
    : ForwardTarget(mqttTarget, context, parent), m_settings(settingsOf(context.configuration)),
      m_software(QCoreApplication::applicationName().isEmpty()
                     ? std::string("kavetra")
                     : QCoreApplication::applicationName().toStdString()),
      m_schedule(context.schedule), m_topics(m_settings.topic),
      m_link(linkSettings(m_settings, m_topics, context.timeout)) {
    m_reconnectTimer.setSingleShot(true);
    m_stationTimer.setSingleShot(true);
    m_stateTimer.setSingleShot(true);
    m_stateTimer.setInterval(std::chrono::seconds(1));
    connect(&m_reconnectTimer, &QTimer::timeout, this, &MqttSender::connectNow);
    connect(&m_stationTimer, &QTimer::timeout, this, &MqttSender::publishStation);
    connect(&m_stateTimer, &QTimer::timeout, this, [this] {
        if (m_stateDue) {
            publishState();
        }
    });
    connect(&m_link, &MqttLink::connected, this, &MqttSender::connected);
    connect(&m_link, &MqttLink::down, this, &MqttSender::down);
    connect(&m_link, &MqttLink::published, this, &MqttSender::published);
    connect(&m_link, &MqttLink::message, this, &MqttSender::message);
    // Connected also while nothing waits: the retained topics tell the station's state.
    connectNow();
}

MqttSender::~MqttSender() = default;

std::string MqttSender::address(const Configuration& configuration) {
    return configuration.mqttUrl;
}

QStringList MqttSender::problems(const Configuration&) {
    return {};
}

void MqttSender::stationChanged(const StationFacts& facts) {
    m_facts = facts;
    if (!m_link.isConnected() || m_stationTimer.isActive() || m_factsSent == m_facts) {
        return;
    }
    const auto since = std::chrono::steady_clock::now() - m_stationSentAt;
    if (m_factsSent && since < m_stationInterval) {
        m_stationTimer.start(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_stationInterval - since));
        return;
    }
    publishStation();
}

void MqttSender::send(const std::vector<QueuedBeacon>& beacons) {
    m_batch = beacons;
    m_answers.assign(m_batch.size(), -1);
    m_batchTokens.clear();
    m_batchPublished = false;
    m_unanswered = m_batch.size();
    if (m_link.isConnected()) {
        publishBatch();
    } else if (!m_connecting) {
        // The queue's own retry decides when to try again while beacons wait.
        m_reconnectTimer.stop();
        connectNow();
    }
}

void MqttSender::cancel() {
    m_batch.clear();
    m_answers.clear();
    m_batchTokens.clear();
    m_batchPublished = false;
    m_unanswered = 0;
}

void MqttSender::closing() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (m_stateDue) {
        publishState(); // the newest values before the goodbye
    }
    m_reconnectTimer.stop();
    m_stationTimer.stop();
    m_stateTimer.stop();
    // Beacons of a batch without their answer stay in the queue and go out after the next
    // start (with the same ids).
    m_link.close(m_topics.status(), "offline", std::chrono::seconds(2));
}

void MqttSender::connectNow() {
    if (m_closed || m_connecting || m_link.isConnected()) {
        return;
    }
    m_connecting = true;
    m_link.open();
}

void MqttSender::connected() {
    if (m_closed) {
        return;
    }
    m_connecting = false;
    m_linkFailures = 0;
    if (m_linkOutageTold) {
        m_linkOutageTold = false;
        // With beacons waiting the queue tells the end, with what it delivered.
        if (!inOutage()) {
            emit logLine(name() + QStringLiteral(" reachable again"), false);
        }
    }
    publishRetained({m_topics.status(), "online"});
    if (m_settings.homeAssistant) {
        m_link.subscribe(homeAssistantStatusTopic(m_settings));
        publishDiscovery();
    }
    m_factsSent.reset();
    if (m_facts) {
        publishStation();
    }
    publishState();
    if (!m_batch.empty() && !m_batchPublished) {
        publishBatch();
    }
}

void MqttSender::down(const QString& reason, int reasonCode) {
    m_connecting = false;
    if (m_closed) {
        return;
    }
    m_retainedTokens.clear();
    const QString told = reasonCode >= 0 ? QStringLiteral("CONNACK ") + reason : reason;
    if (!m_batch.empty()) {
        // The queue tells it and tries again with its growing delay.
        answerBatch(told, reasonCode);
        return;
    }
    if (!m_linkOutageTold && !inOutage()) {
        m_linkOutageTold = true;
        emit logLine(
            reasonCode >= 0
                ? QStringLiteral("%1 answered %2; trying again").arg(name(), told)
                : QStringLiteral("%1 cannot be reached (%2); trying again").arg(name(), reason),
            true);
    }
    m_reconnectTimer.start(retryDelay(m_schedule, ++m_linkFailures, std::nullopt));
}

void MqttSender::published(std::uint64_t token, int reasonCode) {
    if (const auto found = m_batchTokens.find(token); found != m_batchTokens.end()) {
        m_answers[found->second] = reasonCode;
        m_batchTokens.erase(found);
        if (--m_unanswered == 0) {
            answerBatch(QString(), -1);
        }
        return;
    }
    const auto retained = m_retainedTokens.find(token);
    if (retained == m_retainedTokens.end()) {
        return;
    }
    const std::string topic = std::move(retained->second);
    m_retainedTokens.erase(retained);
    if (reasonCode < 0x80) {
        m_retainedRefusalTold = false;
    } else if (!m_retainedRefusalTold) {
        m_retainedRefusalTold = true;
        emit logLine(QStringLiteral("%1: the broker refused the message on %2: %3")
                         .arg(name(), QString::fromStdString(topic), reasonCodeText(reasonCode)),
                     true);
    }
}

void MqttSender::message(const QString& topic, const QByteArray& payload) {
    // Home Assistant has started again and asks every device to announce itself.
    if (m_settings.homeAssistant && topic.toStdString() == homeAssistantStatusTopic(m_settings) &&
        payload.trimmed() == "online") {
        publishDiscovery();
    }
}

void MqttSender::publishBatch() {
    m_batchPublished = true;
    for (size_t i = 0; i < m_batch.size(); ++i) {
        const std::uint64_t token =
            m_link.publish(m_topics.beacon(), m_writer.beaconMessage(m_batch[i]), false);
        if (token == 0) {
            // The connection is gone; down() follows and answers the batch.
            return;
        }
        m_batchTokens.emplace(token, i);
    }
}

void MqttSender::answerBatch(const QString& lostReason, int refusedCode) {
    // Acknowledgements come in order; a beacon after a refused or unanswered one waits too, so
    // that the queue keeps its order.
    size_t taken = 0;
    while (taken < m_answers.size() && m_answers[taken] >= 0 && m_answers[taken] < 0x80) {
        ++taken;
    }
    const std::vector<QueuedBeacon> batch = std::exchange(m_batch, {});
    const std::vector<int> answers = std::exchange(m_answers, {});
    m_batchTokens.clear();
    m_batchPublished = false;
    m_unanswered = 0;
    if (taken > 0) {
        // The newest values the broker has now, retained for whoever subscribes later (or
        // after the next connection, when this one has just ended).
        m_newest = batch[taken - 1];
        if (m_stateTimer.isActive()) {
            m_stateDue = true;
        } else {
            publishState();
        }
    }
    DeliveryAnswer answer;
    answer.taken = taken;
    QString reason;
    if (taken == batch.size()) {
        answer.reasonCode = 0;
        reason = QStringLiteral("PUBACK");
    } else if (answers[taken] >= 0x80) {
        answer.reasonCode = answers[taken];
        reason = QStringLiteral("PUBACK ") + reasonCodeText(answers[taken]);
    } else {
        reason = lostReason.isEmpty() ? QStringLiteral("connection lost") : lostReason;
        if (refusedCode >= 0) {
            answer.reasonCode = refusedCode; // the broker refused the connection
        }
    }
    finish(answer, reason, {});
    if (!m_link.isConnected() && !m_closed && !m_connecting) {
        // Reconnected when the queue tries again (send()).
        m_reconnectTimer.stop();
    }
}

void MqttSender::publishDiscovery() {
    for (const MqttMessage& config :
         homeAssistantDiscovery(m_settings, m_software, KAVETRA_VERSION)) {
        publishRetained(config);
    }
}

void MqttSender::publishStation() {
    if (!m_facts || !m_link.isConnected()) {
        return;
    }
    publishRetained({m_topics.station(), mqttStationJson(*m_facts)});
    m_factsSent = m_facts;
    m_stationSentAt = std::chrono::steady_clock::now();
}

void MqttSender::publishState() {
    if (!m_newest || !m_link.isConnected()) {
        return;
    }
    m_stateDue = false;
    m_stateTimer.start();
    for (const MqttMessage& state : m_writer.stateMessages(m_topics, *m_newest)) {
        publishRetained(state);
    }
}

void MqttSender::publishRetained(const MqttMessage& message) {
    if (const std::uint64_t token = m_link.publish(message.topic, message.payload, true)) {
        m_retainedTokens.emplace(token, message.topic);
    }
}

} // namespace kavetra
