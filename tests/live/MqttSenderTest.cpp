#include "live/MqttSender.h"
#include "core/forward/HomeAssistantDiscovery.h"
#include "core/forward/MqttMessages.h"
#include "core/forward/MqttSettings.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/MosquittoServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <set>

namespace kavetra {
namespace {

using namespace std::chrono_literals;
using qttest::waitFor;
using test::MosquittoServer;
using test::MqttSubscriber;
using test::retainedMessages;

constexpr std::int64_t firstReceiveMs = 1797130900123;

QueuedBeacon beacon(int index) {
    QueuedBeacon queued;
    queued.receivedAtMs = firstReceiveMs + index * 1000;
    queued.frame = "\x01\x02" + synthetic::payload(index);
    queued.pointTimeNs = pointTimeNs(queued.receivedAtMs, 0);
    return queued;
}

// The station's user may publish under kavetra/ and homeassistant/; "limited" may only tell
// its status and state, not publish beacons.
const QString stationAcl = QStringLiteral("user station\n"
                                          "topic readwrite kavetra/#\n"
                                          "topic readwrite homeassistant/#\n\n"
                                          "user limited\n"
                                          "topic readwrite kavetra/+/status\n"
                                          "topic readwrite kavetra/+/state/#\n"
                                          "topic readwrite kavetra/+/station\n");

class MqttSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (MosquittoServer::program().isEmpty()) {
            GTEST_SKIP() << "mosquitto is not installed (Debian packages mosquitto and "
                            "mosquitto-clients; tools/setup.sh installs them)";
        }
        ASSERT_TRUE(m_folder.isValid());
        QueueOpening opening = ForwardQueue::open(path("mqtt.queue"), {});
        m_queue = std::move(opening.queue);
        ASSERT_TRUE(m_queue) << opening.error;
    }

    std::filesystem::path path(const char* name) const {
        return std::filesystem::path(m_folder.path().toStdString()) / name;
    }

    MosquittoServer& broker(MosquittoServer::Options options = {}) {
        m_broker = std::make_unique<MosquittoServer>(m_folder.path(), std::move(options));
        return *m_broker;
    }
    static MosquittoServer::Options withUsers() {
        MosquittoServer::Options options;
        options.users = {{QStringLiteral("station"), QStringLiteral("station-pw-771")},
                         {QStringLiteral("limited"), QStringLiteral("limited-pw-772")}};
        options.acl = stationAcl;
        return options;
    }

    void queueBeacons(int from, int to) {
        for (int i = from; i < to; ++i) {
            ASSERT_TRUE(m_queue->append(beacon(i)).ok());
        }
        ASSERT_TRUE(m_queue->sync().ok());
    }

    struct SenderSettings {
        Configuration configuration;
        size_t maxBatch = 0;
    };
    static SenderSettings settings(const std::string& url, const char* user = "station",
                                   const char* password = "station-pw-771") {
        SenderSettings sender;
        sender.configuration.mqttUrl = url;
        sender.configuration.callsign = "DL0ABC";
        if (user != nullptr) {
            sender.configuration.mqttUser = user;
            sender.configuration.mqttPassword = password;
        }
        return sender;
    }

    std::unique_ptr<MqttSender> start(const SenderSettings& sender) {
        m_configurations.push_back(std::make_unique<Configuration>(sender.configuration));
        const SenderContext context{*m_configurations.back(),
                                    *m_queue,
                                    path("rejected.jsonl"),
                                    5s,
                                    RetrySchedule{50ms, 400ms},
                                    sender.maxBatch,
                                    {}};
        auto result = std::make_unique<MqttSender>(context);
        result->setStationInterval(300ms);
        QObject::connect(result.get(), &MqttSender::logLine,
                         [this](const QString& line) { m_log << line; });
        QObject::connect(result.get(), &MqttSender::answered,
                         [this, sender = result.get()] { m_answers << sender->lastAnswer(); });
        result->wake();
        return result;
    }

    int logCount(const QString& part) const { return static_cast<int>(m_log.filter(part).size()); }

    // No password of the test's users in anything the sender said.
    void expectNoSecrets() const {
        for (const QString& line : m_log + m_answers) {
            EXPECT_FALSE(line.contains(QStringLiteral("-pw-"))) << line.toStdString();
        }
    }

    QTemporaryDir m_folder;
    std::unique_ptr<ForwardQueue> m_queue;
    std::unique_ptr<MosquittoServer> m_broker;
    std::vector<std::unique_ptr<Configuration>> m_configurations;
    QStringList m_log;
    QStringList m_answers;
};

std::vector<std::string> idsOf(const std::vector<test::ReceivedMessage>& messages) {
    std::vector<std::string> ids;
    for (const auto& message : messages) {
        ids.push_back(nlohmann::json::parse(message.payload)["id"]);
    }
    return ids;
}

std::vector<std::string> expectedIds(int from, int to) {
    std::vector<std::string> ids;
    for (int i = from; i < to; ++i) {
        ids.push_back(mqttBeaconId(beacon(i)));
    }
    return ids;
}

// Every beacon arrives once, in order, as its JSON record; it leaves the queue only after the
// broker's PUBACK; the retained topics tell the newest values and "online", and "offline" after
// a clean stop.
TEST_F(MqttSenderTest, BeaconsArriveOnceInOrderAndTheRetainedTopicsTellTheNewest) {
    MosquittoServer& server = broker(withUsers());
    MqttSubscriber subscriber(server, QStringLiteral("kavetra/#"));
    ASSERT_TRUE(subscriber.waitUntilSubscribed());
    queueBeacons(0, 120);
    SenderSettings sender = settings(server.url());
    sender.maxBatch = 50;
    auto mqtt = start(sender);
    ASSERT_TRUE(waitFor([&] { return m_queue->empty(); }, 20000)) << server.log().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return subscriber.on("kavetra/DL0ABC/beacon").size() >= 120; }, 10000));
    const auto beacons = subscriber.on("kavetra/DL0ABC/beacon");
    EXPECT_EQ(idsOf(beacons), expectedIds(0, 120));
    MqttBeaconWriter writer;
    EXPECT_EQ(beacons[7].payload, writer.beaconMessage(beacon(7)));
    EXPECT_EQ(mqtt->deliveredCount(), 120u);

    // New beacons are sent when woken.
    queueBeacons(120, 125);
    mqtt->wake();
    ASSERT_TRUE(
        waitFor([&] { return subscriber.on("kavetra/DL0ABC/beacon").size() >= 125; }, 10000));
    EXPECT_EQ(idsOf(subscriber.on("kavetra/DL0ABC/beacon")), expectedIds(0, 125));

    std::map<std::string, std::string> retained;
    ASSERT_TRUE(waitFor(
        [&] {
            retained = retainedMessages(server, QStringLiteral("kavetra/#"));
            return retained["kavetra/DL0ABC/state/flags"] ==
                   nlohmann::json::parse(writer.beaconMessage(beacon(124)))["flags"];
        },
        10000));
    for (const MqttMessage& state : writer.stateMessages(mqtt->topics(), beacon(124))) {
        EXPECT_EQ(retained[state.topic], state.payload) << state.topic;
    }
    EXPECT_EQ(retained["kavetra/DL0ABC/status"], "online");
    EXPECT_FALSE(retained.contains("kavetra/DL0ABC/beacon")) << "beacons are not retained";

    mqtt->stop();
    EXPECT_EQ(
        retainedMessages(server, QStringLiteral("kavetra/DL0ABC/status"))["kavetra/DL0ABC/status"],
        "offline");
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join('\n').toStdString();
}

// A broker that takes the connection but denies the beacon topic answers each PUBACK with a
// refusal under MQTT 5: the beacons wait in the queue, the refusal is told once with its reason
// code, and once the ACL lets them through they all arrive.
TEST_F(MqttSenderTest, RefusedBeaconsWaitAndTheRefusalIsToldOnce) {
    MosquittoServer& server = broker(withUsers());
    MqttSubscriber subscriber(server, QStringLiteral("kavetra/#"));
    ASSERT_TRUE(subscriber.waitUntilSubscribed());
    queueBeacons(0, 10);
    auto mqtt = start(settings(server.url(), "limited", "limited-pw-772"));
    ASSERT_TRUE(waitFor([&] { return m_answers.filter("reason code 135").size() >= 4; }, 20000))
        << m_answers.join('\n').toStdString() << m_log.join('\n').toStdString();
    EXPECT_EQ(m_queue->size(), 10u);
    EXPECT_EQ(mqtt->deliveredCount(), 0u);
    EXPECT_TRUE(subscriber.on("kavetra/DL0ABC/beacon").empty());
    EXPECT_EQ(m_log.size(), 1) << m_log.join('\n').toStdString();
    EXPECT_EQ(logCount("MQTT answered PUBACK not authorized (reason code 135); 10 beacons "
                       "waiting, trying again"),
              1)
        << m_log.join('\n').toStdString();

    server.setAcl(stationAcl + "topic readwrite kavetra/+/beacon\n");
    server.reload();
    ASSERT_TRUE(waitFor([&] { return m_queue->empty(); }, 20000));
    ASSERT_TRUE(
        waitFor([&] { return subscriber.on("kavetra/DL0ABC/beacon").size() >= 10; }, 10000));
    EXPECT_EQ(idsOf(subscriber.on("kavetra/DL0ABC/beacon")), expectedIds(0, 10));
    EXPECT_EQ(logCount("MQTT reachable again, 10 beacons delivered"), 1)
        << m_log.join('\n').toStdString();
    expectNoSecrets();
}

// A wrong password: the broker refuses every connection (mosquitto says "not authorized"); told
// once with the reason code, never with the password; tried again with the growing delay until
// the password is right.
TEST_F(MqttSenderTest, AWrongPasswordIsToldOnceWithoutThePassword) {
    MosquittoServer& server = broker(withUsers());
    queueBeacons(0, 3);
    auto mqtt = start(settings(server.url(), "station", "wrong-pw-773"));
    ASSERT_TRUE(waitFor([&] { return m_answers.filter("reason code 135").size() >= 3; }, 20000))
        << m_answers.join('\n').toStdString();
    EXPECT_EQ(m_log.size(), 1) << m_log.join('\n').toStdString();
    EXPECT_EQ(logCount("MQTT answered CONNACK refused the connection: not authorized (reason "
                       "code 135); 3 beacons waiting, trying again"),
              1)
        << m_log.join('\n').toStdString();
    EXPECT_EQ(m_queue->size(), 3u);

    server.setPassword(QStringLiteral("station"), QStringLiteral("wrong-pw-773"));
    server.reload();
    ASSERT_TRUE(waitFor([&] { return m_queue->empty(); }, 20000));
    EXPECT_EQ(logCount("MQTT reachable again, 3 beacons delivered"), 1);
    expectNoSecrets();
}

// The broker publishes the last will "offline" when the connection ends without a goodbye (a
// crash, a kill); the next connection says "online" again.
TEST_F(MqttSenderTest, TheLastWillSaysOfflineWhenTheConnectionIsCut) {
    MosquittoServer& server = broker();
    MqttSubscriber subscriber(server, QStringLiteral("kavetra/+/status"));
    ASSERT_TRUE(subscriber.waitUntilSubscribed());
    auto mqtt = start(settings(server.url(), nullptr));
    ASSERT_TRUE(waitFor([&] { return mqtt->isConnected(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return subscriber.on("kavetra/DL0ABC/status").size() >= 1; }, 10000));
    mqtt.reset(); // no stop(): the socket is closed without DISCONNECT
    ASSERT_TRUE(waitFor([&] { return subscriber.on("kavetra/DL0ABC/status").size() >= 2; }, 10000));
    const auto told = subscriber.on("kavetra/DL0ABC/status");
    EXPECT_EQ(told[0].payload, "online");
    EXPECT_EQ(told[1].payload, "offline");
    EXPECT_EQ(
        retainedMessages(server, QStringLiteral("kavetra/DL0ABC/status"))["kavetra/DL0ABC/status"],
        "offline");

    auto again = start(settings(server.url(), nullptr));
    ASSERT_TRUE(waitFor([&] { return subscriber.on("kavetra/DL0ABC/status").size() >= 3; }, 10000));
    EXPECT_EQ(subscriber.on("kavetra/DL0ABC/status")[2].payload, "online");
}

// The broker stopped while beacons are on their way and started again: nothing is lost (what
// a subscriber saw before the stop and what one sees after it hold every beacon, in order), and
// a beacon that comes twice (its PUBACK lost with the connection) carries the same id.
TEST_F(MqttSenderTest, ABrokerRestartLosesNothing) {
    // The broker keeps its sessions and the messages it took across the restart, and the
    // subscriber's session (QoS 1, no clean start) outlives it: whatever the broker acknowledged
    // before it stopped reaches the subscriber after, so what the subscriber sees is the whole.
    MosquittoServer::Options options;
    options.persistence = true;
    MosquittoServer& server = broker(options);
    MqttSubscriber subscriber(
        server, QStringLiteral("kavetra/+/beacon"),
        {QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("kavetra-restart-watch")});
    ASSERT_TRUE(subscriber.waitUntilSubscribed());
    queueBeacons(0, 1000);
    SenderSettings sender = settings(server.url(), nullptr);
    sender.maxBatch = 100;
    auto mqtt = start(sender);
    ASSERT_TRUE(waitFor([&] { return m_queue->size() < 900; }, 20000));
    server.stop();
    ASSERT_TRUE(waitFor([&] { return m_log.filter("cannot be reached").size() == 1; }, 10000))
        << m_log.join('\n').toStdString();
    EXPECT_GT(m_queue->size(), 0u);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(waitFor([&] { return m_queue->empty(); }, 30000)) << m_log.join('\n').toStdString();
    const std::string last = mqttBeaconId(beacon(999));
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<std::string> ids = idsOf(subscriber.on("kavetra/DL0ABC/beacon"));
            return std::find(ids.begin(), ids.end(), last) != ids.end();
        },
        20000));
    // Repeats (their PUBACK lost with the connection) carry the id they had; without them the
    // beacons came once each, in order.
    const std::vector<std::string> ids = idsOf(subscriber.on("kavetra/DL0ABC/beacon"));
    std::vector<std::string> once;
    for (const std::string& id : ids) {
        if (std::find(once.begin(), once.end(), id) == once.end()) {
            once.push_back(id);
        }
    }
    EXPECT_EQ(once, expectedIds(0, 1000));
    EXPECT_LE(ids.size() - once.size(), sender.maxBatch);
    EXPECT_EQ(logCount("MQTT reachable again"), 1) << m_log.join('\n').toStdString();
}

// TLS: the broker's certificate must name the host connected to; a wrong name is told once
// and nothing is lost. With the right name (and the test authority in caFile) it goes through.
TEST_F(MqttSenderTest, TlsChecksTheBrokersName) {
    MosquittoServer::Options options;
    options.tlsHost = QStringLiteral("localhost");
    MosquittoServer& server = broker(options);
    queueBeacons(0, 5);
    SenderSettings sender = settings(server.url(), nullptr); // mqtts://127.0.0.1:port
    sender.configuration.tlsCaFile = server.caFile().toStdString();
    auto mqtt = start(sender);
    ASSERT_TRUE(waitFor([&] { return m_answers.size() >= 3; }, 20000));
    EXPECT_EQ(m_log.size(), 1) << m_log.join('\n').toStdString();
    // OpenSSL's words for it.
    EXPECT_EQ(m_log
                  .filter(QRegularExpression(
                      "^MQTT cannot be reached \\(TLS handshake failed: .*"
                      "certificate verify failed\\); 5 beacons waiting, trying again$"))
                  .size(),
              1)
        << m_log.join('\n').toStdString();
    EXPECT_EQ(m_queue->size(), 5u);
    mqtt.reset();

    sender.configuration.mqttUrl = "mqtts://localhost:" + std::to_string(server.port());
    auto right = start(sender);
    ASSERT_TRUE(waitFor([&] { return m_queue->empty(); }, 20000)) << m_log.join('\n').toStdString();
}

// Home Assistant discovery: the configs are retained on connect, and sent again when Home
// Assistant announces that it has started.
TEST_F(MqttSenderTest, DiscoveryIsSentAgainWhenHomeAssistantStarts) {
    MosquittoServer& server = broker();
    MqttSubscriber subscriber(server, QStringLiteral("homeassistant/+/+/+/config"));
    ASSERT_TRUE(subscriber.waitUntilSubscribed());
    SenderSettings sender = settings(server.url(), nullptr);
    sender.configuration.mqttHomeAssistant = true;
    const size_t configs =
        homeAssistantDiscovery(*mqttSettings(sender.configuration), "kavetra", "1.2.3").size();
    auto mqtt = start(sender);
    ASSERT_TRUE(waitFor([&] { return subscriber.messages().size() >= configs; }, 10000));
    for (const auto& message : subscriber.messages()) {
        EXPECT_TRUE(nlohmann::json::accept(message.payload)) << message.topic;
    }
    // Settled: no more than one round.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(subscriber.messages().size(), configs);
    QProcess::execute(QStringLiteral("mosquitto_pub"),
                      {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                       QString::number(server.port()), QStringLiteral("-t"),
                       QStringLiteral("homeassistant/status"), QStringLiteral("-m"),
                       QStringLiteral("online")});
    ASSERT_TRUE(waitFor([&] { return subscriber.messages().size() >= 2 * configs; }, 10000));
    EXPECT_EQ(retainedMessages(server, QStringLiteral("homeassistant/#")).size(), configs);
}

// The station's status is retained JSON, sent when it changes, at most every stationInterval.
TEST_F(MqttSenderTest, StationStatusIsRetainedAndRateLimited) {
    MosquittoServer& server = broker();
    MqttSubscriber subscriber(server, QStringLiteral("kavetra/+/station"));
    ASSERT_TRUE(subscriber.waitUntilSubscribed());
    auto mqtt = start(settings(server.url(), nullptr));
    ASSERT_TRUE(waitFor([&] { return mqtt->isConnected(); }, 10000));
    StationFacts facts;
    facts.kissConnected = true;
    for (int i = 1; i <= 20; ++i) {
        facts.beaconsToday = i;
        mqtt->stationChanged(facts);
    }
    ASSERT_TRUE(waitFor(
        [&] {
            const auto told = subscriber.on("kavetra/DL0ABC/station");
            return !told.empty() &&
                   nlohmann::json::parse(told.back().payload)["beacons_today"] == 20;
        },
        10000));
    // The first at once, the newest after the interval; nothing in between.
    EXPECT_EQ(subscriber.on("kavetra/DL0ABC/station").size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(retainedMessages(
                  server,
                  QStringLiteral("kavetra/+/station"))["kavetra/DL0ABC/station"])["beacons_today"],
              20);
}

} // namespace
} // namespace kavetra
