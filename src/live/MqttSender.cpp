#include "live/MqttSender.h"

#include "core/forward/HomeAssistantDiscovery.h"
#include "core/forward/SatnogsForm.h"

#include <QRandomGenerator>

#include <mosquitto.h>

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kavetra {

namespace {

QString nowText() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return QString::fromStdString(isoTimestamp(ms));
}

QString beaconsText(unsigned long long count) {
    return count == 1 ? QStringLiteral("1 beacon") : QStringLiteral("%1 beacons").arg(count);
}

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

MqttLinkSettings linkSettings(const MqttSenderSettings& settings, const MqttTopics& topics) {
    MqttLinkSettings link;
    link.broker = settings.mqtt.broker;
    link.caFile = settings.mqtt.caFile;
    link.clientId = clientId();
    link.willTopic = topics.status();
    link.willPayload = "offline";
    link.connectTimeout = settings.connectTimeout;
    return link;
}

} // namespace

MqttSender::MqttSender(MqttSenderSettings settings, ForwardQueue& queue, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_queue(queue),
      m_topics(m_settings.mqtt.topic), m_link(linkSettings(m_settings, m_topics)) {
    m_settings.batchSize = std::max<size_t>(1, m_settings.batchSize);
    m_retryTimer.setSingleShot(true);
    m_stationTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &MqttSender::retryTimeout);
    connect(&m_stationTimer, &QTimer::timeout, this, &MqttSender::publishStation);
    connect(&m_link, &MqttLink::connected, this, &MqttSender::connected);
    connect(&m_link, &MqttLink::down, this, &MqttSender::down);
    connect(&m_link, &MqttLink::published, this, &MqttSender::published);
    connect(&m_link, &MqttLink::message, this, &MqttSender::message);
}

MqttSender::~MqttSender() = default;

void MqttSender::wake() {
    emit waitingChanged(m_queue.size());
    if (m_stopped) {
        return;
    }
    if (!m_link.isConnected()) {
        if (!m_connecting && !m_retryTimer.isActive()) {
            connectNow();
        }
        return;
    }
    sendNext();
}

void MqttSender::stop(std::chrono::milliseconds wait) {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    m_retryTimer.stop();
    m_stationTimer.stop();
    // Beacons of a batch without their answer stay in the queue and go out after the next
    // start (with the same ids).
    m_link.close(m_topics.status(), "offline", wait);
}

void MqttSender::setStationFacts(const MqttStationFacts& facts) {
    m_facts = facts;
    if (!m_link.isConnected() || m_stationTimer.isActive() || m_factsSent == m_facts) {
        return;
    }
    const auto since = std::chrono::steady_clock::now() - m_stationSentAt;
    if (m_factsSent && since < m_settings.stationInterval) {
        m_stationTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(
            m_settings.stationInterval - since));
        return;
    }
    publishStation();
}

void MqttSender::connectNow() {
    m_connecting = true;
    m_link.open();
}

void MqttSender::retryTimeout() {
    if (m_link.isConnected()) {
        sendNext();
    } else if (!m_connecting) {
        connectNow();
    }
}

void MqttSender::connected() {
    if (m_stopped) {
        return;
    }
    m_connecting = false;
    m_lastAnswer = QStringLiteral("connected at ") + nowText();
    emit answered();
    // A retry that waited for a broker refusing beacons starts over with the new connection.
    m_retryTimer.stop();
    publishRetained({m_topics.status(), "online"});
    if (m_settings.mqtt.homeAssistant) {
        m_link.subscribe(homeAssistantStatusTopic(m_settings.mqtt));
        publishDiscovery();
    }
    m_factsSent.reset();
    if (m_facts) {
        publishStation();
    }
    if (m_queue.empty()) {
        endOutageAfterConnect();
    }
    sendNext();
}

void MqttSender::endOutageAfterConnect() {
    // Nothing waited: reaching the broker again ends the outage.
    if (m_outage) {
        m_outage = false;
        m_failures = 0;
        m_recovering = true;
        m_deliveredSinceOutage = 0;
        endOutageIfDrained(true);
    }
}

void MqttSender::down(const QString& reason, int reasonCode) {
    m_connecting = false;
    if (m_stopped) {
        return;
    }
    m_lastAnswer = reason + QStringLiteral(" at ") + nowText();
    emit answered();
    m_retainedTokens.clear();
    settleBatch();
    if (!m_retryTimer.isActive()) {
        retryLater(reason, reasonCode >= 0);
    }
}

void MqttSender::published(std::uint64_t token, int reasonCode) {
    if (const auto found = m_batchTokens.find(token); found != m_batchTokens.end()) {
        m_answers[found->second] = reasonCode;
        m_batchTokens.erase(found);
        if (--m_unanswered == 0) {
            settleBatch();
            if (m_link.isConnected() && !m_retryTimer.isActive()) {
                sendNext();
            }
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
    if (m_settings.mqtt.homeAssistant &&
        topic.toStdString() == homeAssistantStatusTopic(m_settings.mqtt) &&
        payload.trimmed() == "online") {
        publishDiscovery();
    }
}

void MqttSender::sendNext() {
    if (m_stopped || !m_link.isConnected() || !m_batch.empty() || m_retryTimer.isActive() ||
        m_queue.empty()) {
        return;
    }
    m_batch = m_queue.front(m_settings.batchSize);
    if (m_batch.empty()) {
        retryLater(QStringLiteral("the queue file cannot be read: ") +
                       QString::fromStdString(m_queue.error()),
                   false);
        return;
    }
    m_answers.assign(m_batch.size(), -1);
    m_unanswered = m_batch.size();
    for (size_t i = 0; i < m_batch.size(); ++i) {
        const std::uint64_t token =
            m_link.publish(m_topics.beacon(), m_writer.beaconMessage(m_batch[i]), false);
        if (token == 0) {
            // The connection is gone; down() follows and settles the batch.
            return;
        }
        m_batchTokens.emplace(token, i);
    }
}

void MqttSender::settleBatch() {
    if (m_batch.empty()) {
        return;
    }
    // Acknowledgements come in order; a beacon after a refused or unanswered one stays too,
    // so that the queue keeps its order.
    size_t taken = 0;
    while (taken < m_answers.size() && m_answers[taken] >= 0 && m_answers[taken] < 0x80) {
        ++taken;
    }
    const std::vector<QueuedBeacon> batch = std::exchange(m_batch, {});
    const std::vector<int> answers = std::exchange(m_answers, {});
    m_batchTokens.clear();
    m_unanswered = 0;
    if (taken > 0) {
        m_lastAnswer = QStringLiteral("PUBACK at ") + nowText();
        emit answered();
        delivered(taken);
        // The newest values the broker has now, retained for whoever subscribes later.
        for (const MqttMessage& state : m_writer.stateMessages(m_topics, batch[taken - 1])) {
            publishRetained(state);
        }
    }
    if (taken < answers.size() && answers[taken] >= 0x80) {
        const QString reason =
            QStringLiteral("refused the beacon: ") + reasonCodeText(answers[taken]);
        m_lastAnswer = reason + QStringLiteral(" at ") + nowText();
        emit answered();
        retryLater(reason, true);
    }
}

void MqttSender::delivered(size_t count) {
    if (!m_queue.removeFront(count)) {
        emit logLine(name() + QStringLiteral(": the queue cannot be updated: ") +
                         QString::fromStdString(m_queue.error()),
                     true);
    }
    m_failures = 0;
    m_delivered += count;
    if (m_outage) {
        m_outage = false;
        m_recovering = true;
        m_deliveredSinceOutage = 0;
    }
    m_deliveredSinceOutage += count;
    emit waitingChanged(m_queue.size());
    endOutageIfDrained(false);
}

void MqttSender::retryLater(const QString& reason, bool answered) {
    ++m_failures;
    if (!m_outage) {
        endOutageIfDrained(true);
        m_outage = true;
        const QString what =
            answered ? QStringLiteral("%1 broker %2").arg(name(), reason)
                     : QStringLiteral("%1 broker cannot be reached (%2)").arg(name(), reason);
        emit logLine(
            QStringLiteral("%1; %2 waiting, trying again").arg(what, beaconsText(m_queue.size())),
            true);
    }
    m_retryTimer.start(retryDelay(m_settings.schedule, m_failures, std::nullopt));
}

void MqttSender::endOutageIfDrained(bool force) {
    if (m_recovering && (force || m_queue.empty())) {
        m_recovering = false;
        emit logLine(QStringLiteral("%1 broker reachable again, %2 delivered")
                         .arg(name(), beaconsText(m_deliveredSinceOutage)),
                     false);
    }
}

void MqttSender::publishDiscovery() {
    for (const MqttMessage& config :
         homeAssistantDiscovery(m_settings.mqtt, m_settings.software, m_settings.version)) {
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

void MqttSender::publishRetained(const MqttMessage& message) {
    if (const std::uint64_t token = m_link.publish(message.topic, message.payload, true)) {
        m_retainedTokens.emplace(token, message.topic);
    }
}

} // namespace kavetra
