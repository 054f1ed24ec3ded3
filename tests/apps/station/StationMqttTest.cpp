// kavetra-station publishing to Debian's mosquitto: every beacon from kavetra-replay once, in
// order, as kavetra-decode --json reads the daily log; the retained state; the broker's last
// will when the station is killed; a broker restarted without persistence while beacons come.

#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/ChannelKeys.h"
#include "support/DecodedLogs.h"
#include "support/ForwardTestPeer.h"
#include "support/MosquittoServer.h"
#include "support/StationRig.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QStandardPaths>
#include <QTcpSocket>

#include <csignal>
#include <map>
#include <set>
#include <sstream>

namespace kavetra {
namespace {

using namespace stationtest;
using test::HttpPeer;
using test::MosquittoServer;
using test::MqttSubscriber;

TEST(StationMqtt, EveryBeaconOnceInOrderAsDecodedAndOfflineWhenKilled) {
    if (MosquittoServer::program().isEmpty()) {
        GTEST_SKIP() << "mosquitto is not installed (Debian packages mosquitto and "
                        "mosquitto-clients; tools/setup.sh installs them)";
    }
    StationFolders folders;
    QDir(folders.dir.path()).mkdir(QStringLiteral("broker"));
    MosquittoServer broker(folders.dir.filePath(QStringLiteral("broker")), {});
    MqttSubscriber subscriber(broker, QStringLiteral("kavetra/DL0ABC/#"));
    ASSERT_TRUE(subscriber.waitUntilSubscribed());
    const int count = 1000;
    const QString source = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(source, synthetic::kissLog(count));
    Replay replay(0, source, {QStringLiteral("--fast")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, "MQTT_URL = " + broker.url() + "\r\nCALLSIGN = DL0ABC\r\n");

    auto station = std::make_unique<StationProcess>(folders);
    ASSERT_TRUE(station->waitForBeacons(count, 60000)) << station->err().toStdString();
    ASSERT_TRUE(waitFor(
        [&] { return subscriber.on("kavetra/DL0ABC/beacon").size() >= static_cast<size_t>(count); },
        60000))
        << station->err().toStdString();

    // Each once, in the order received, the JSON record kavetra-decode reads from the daily log.
    const std::vector<nlohmann::json> decoded = decodedLogs(folders.logs, folders.dir);
    ASSERT_EQ(decoded.size(), static_cast<size_t>(count));
    const auto beacons = subscriber.on("kavetra/DL0ABC/beacon");
    ASSERT_EQ(beacons.size(), static_cast<size_t>(count));
    std::set<std::string> ids;
    for (size_t i = 0; i < beacons.size(); ++i) {
        nlohmann::json message = nlohmann::json::parse(beacons[i].payload);
        EXPECT_TRUE(ids.insert(message["id"].get<std::string>()).second);
        EXPECT_FALSE(beacons[i].retained);
        message.erase("id");
        message.erase("received");
        nlohmann::json expected = decoded[i];
        expected.erase("record");
        ASSERT_EQ(message, expected) << i;
    }
    // The retained state: the newest beacon's values.
    ASSERT_TRUE(waitFor([&] {
        const auto retained = test::retainedMessages(broker, QStringLiteral("kavetra/DL0ABC/#"));
        for (int c = 0; c < channelCount; ++c) {
            const auto found = retained.find("kavetra/DL0ABC/state/" + std::string(channelKey(c)));
            if (found == retained.end() ||
                nlohmann::json::parse(found->second) != decoded.back()["values"][c]) {
                return false;
            }
        }
        return retained.at("kavetra/DL0ABC/status") == "online";
    }));

    // Killed: the broker says "offline" for it; started again: "online".
    station->signal(SIGKILL);
    ASSERT_TRUE(station->waitForEnd());
    ASSERT_TRUE(waitFor([&] {
        const auto status = subscriber.on("kavetra/DL0ABC/status");
        return !status.empty() && status.back().payload == "offline";
    })) << broker.log().toStdString();
    station = std::make_unique<StationProcess>(folders);
    ASSERT_TRUE(waitFor([&] {
        const auto status = subscriber.on("kavetra/DL0ABC/status");
        return !status.empty() && status.back().payload == "online";
    })) << station->err().toStdString();
    // The station's status, retained JSON.
    ASSERT_TRUE(waitFor([&] {
        const auto retained =
            test::retainedMessages(broker, QStringLiteral("kavetra/DL0ABC/station"));
        const auto found = retained.find("kavetra/DL0ABC/station");
        return found != retained.end() &&
               nlohmann::json::parse(found->second)["waiting"].contains("mqtt");
    })) << station->err().toStdString();
    station->signal(SIGTERM);
    ASSERT_TRUE(station->waitForEnd());
    EXPECT_EQ(test::retainedMessages(broker, QStringLiteral("kavetra/DL0ABC/status"))
                  .at("kavetra/DL0ABC/status"),
              "offline");
    // A restart sent nothing twice: the queue had been delivered.
    EXPECT_EQ(subscriber.on("kavetra/DL0ABC/beacon").size(), static_cast<size_t>(count));
    EXPECT_FALSE(QString(station->err()).contains(QStringLiteral("-pw-")));
}

// socat between the station and the broker: while it is shut, the station cannot reach the
// broker and the test's subscriber can, so that the subscriber is back before the station
// publishes again. Started and stopped by its process id.
class Gate {
public:
    explicit Gate(int brokerPort) : m_port(stationtest::freeTcpPort()), m_brokerPort(brokerPort) {}
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("socat")); }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(m_port); }

    bool open() {
        m_socat = std::make_unique<Process>(
            program(),
            QStringList{QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(m_port),
                        QStringLiteral("TCP:127.0.0.1:%1").arg(m_brokerPort)});
        return waitFor([this] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
            return probe.waitForConnected(200);
        });
    }
    // New connections are refused; those forwarded already end with the broker.
    void shut() {
        m_socat->signal(SIGTERM);
        EXPECT_TRUE(m_socat->waitForEnd());
        m_socat.reset();
    }

private:
    int m_port;
    int m_brokerPort;
    std::unique_ptr<Process> m_socat;
};

// The beacons the subscriber saw, each once (a repeat, which QoS 1 allows, must be the same
// message), in the order they first came.
std::vector<nlohmann::json> beaconsOnce(MqttSubscriber& subscriber, const std::string& topic) {
    std::vector<nlohmann::json> once;
    std::map<std::string, std::string> payloads;
    for (const test::ReceivedMessage& message : subscriber.on(topic)) {
        const nlohmann::json json = nlohmann::json::parse(message.payload);
        const auto [found, fresh] =
            payloads.emplace(json["id"].get<std::string>(), message.payload);
        if (fresh) {
            once.push_back(json);
        } else {
            EXPECT_EQ(found->second, message.payload) << "a repeat differs from the first";
        }
    }
    return once;
}

// The lines of the InfluxDB peer's accepted writes: one point per beacon.
size_t influxPoints(const HttpPeer& peer) {
    size_t points = 0;
    for (const HttpPeer::Request& request : peer.accepted()) {
        points += static_cast<size_t>(request.body.trimmed().count('\n') + 1);
    }
    return points;
}

// The broker restarted without persistence (its retained messages and sessions gone) while
// beacons keep coming: the station keeps them in its queue and publishes them after it is
// back, none lost, in order; the status, the discovery and the newest values are retained
// again, also after a restart while no beacon comes. SatNOGS and InfluxDB take every beacon
// during the outage as before.
TEST(StationMqtt, ABrokerRestartedWithoutPersistenceLosesNothingAndGetsTheRetainedTopicsAgain) {
    if (MosquittoServer::program().isEmpty() || Gate::program().isEmpty()) {
        GTEST_SKIP() << "mosquitto or socat is not installed (Debian packages mosquitto, "
                        "mosquitto-clients and socat; tools/setup.sh installs them)";
    }
    StationFolders folders;
    QDir(folders.dir.path()).mkdir(QStringLiteral("broker"));
    MosquittoServer broker(folders.dir.filePath(QStringLiteral("broker")), {});
    Gate gate(broker.port());
    ASSERT_TRUE(gate.open());
    MqttSubscriber subscriber(broker, QStringLiteral("kavetra/DL0ABC/#"));
    ASSERT_TRUE(subscriber.waitUntilSubscribed());
    HttpPeer satnogs([](int, const HttpPeer::Request&) { return HttpPeer::answer(201); });
    HttpPeer influx([](int, const HttpPeer::Request&) { return HttpPeer::answer(204); });
    const int count = 400;
    const QString source = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(source, synthetic::kissLog(count));
    Replay replay(0, source, {QStringLiteral("--interval"), QStringLiteral("0.02")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(
        port, "MQTT_URL = " + gate.url() +
                  "\r\nMQTT_HOMEASSISTANT = YES\r\nCALLSIGN = DL0ABC\r\nLATITUDE = 49.73145\r\n"
                  "LONGITUDE = 8.95564\r\nSIDS_URL = " +
                  satnogs.url(QStringLiteral("/api/telemetry/")).toStdString() +
                  "\r\nINFLUX_URL = " +
                  influx.url(QStringLiteral("/write?db=kavetra")).toStdString() + "\r\n");
    StationProcess station(folders);
    const std::string beaconTopic = "kavetra/DL0ABC/beacon";
    ASSERT_TRUE(waitFor([&] { return subscriber.on(beaconTopic).size() >= 80; }, 60000))
        << station.err().toStdString();
    const std::map<std::string, std::string> discovery =
        test::retainedMessages(broker, QStringLiteral("homeassistant/#"));
    ASSERT_GT(discovery.size(), 10u);

    // The broker goes, and with it everything it kept; the beacons keep coming.
    gate.shut();
    broker.stop();
    const int loggedAtStop = station.beaconsLogged();
    ASSERT_TRUE(station.waitForBeacons(loggedAtStop + 100)) << station.err().toStdString();
    ASSERT_TRUE(station.waitForText(QStringLiteral("MQTT cannot be reached")))
        << station.err().toStdString();
    // SatNOGS and InfluxDB have what came in the meantime, the outage of MQTT notwithstanding.
    const size_t loggedInOutage = static_cast<size_t>(station.beaconsLogged());
    EXPECT_TRUE(waitFor([&] {
        return satnogs.accepted().size() >= loggedInOutage &&
               influxPoints(influx) >= loggedInOutage;
    })) << satnogs.accepted().size()
        << " at SatNOGS and " << influxPoints(influx) << " at InfluxDB of " << loggedInOutage;

    // Back, empty; the subscriber first, then the station.
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(subscriber.waitUntilSubscribed());
    EXPECT_TRUE(test::retainedMessages(broker, QStringLiteral("#")).empty());
    ASSERT_TRUE(gate.open());
    ASSERT_TRUE(replay.waitForEnd(120000));
    ASSERT_TRUE(station.waitForBeacons(count)) << station.err().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return beaconsOnce(subscriber, beaconTopic).size() >= count; }, 120000))
        << beaconsOnce(subscriber, beaconTopic).size() << " beacons\n"
        << station.err().toStdString();

    // Every beacon, in order, as the daily log has it.
    const std::vector<nlohmann::json> decoded = decodedLogs(folders.logs, folders.dir);
    ASSERT_EQ(decoded.size(), static_cast<size_t>(count));
    const std::vector<nlohmann::json> beacons = beaconsOnce(subscriber, beaconTopic);
    ASSERT_EQ(beacons.size(), decoded.size());
    for (size_t i = 0; i < beacons.size(); ++i) {
        nlohmann::json message = beacons[i];
        message.erase("id");
        message.erase("received");
        nlohmann::json expected = decoded[i];
        expected.erase("record");
        ASSERT_EQ(message, expected) << i;
    }
    // Only the beacons whose PUBACK went with the broker came twice.
    EXPECT_LE(subscriber.on(beaconTopic).size(), static_cast<size_t>(count) + 500);
    EXPECT_EQ(satnogs.accepted().size(), static_cast<size_t>(count));
    EXPECT_TRUE(waitFor([&] { return influxPoints(influx) == static_cast<size_t>(count); }));

    // What the broker forgot is retained again: after the restart while beacons came, and after
    // one while none comes.
    const auto retainedAgain = [&] {
        const auto retained = test::retainedMessages(broker, QStringLiteral("#"));
        for (const auto& [topic, payload] : discovery) {
            const auto found = retained.find(topic);
            if (found == retained.end() || found->second != payload) {
                return false;
            }
        }
        for (int c = 0; c < channelCount; ++c) {
            const auto found = retained.find("kavetra/DL0ABC/state/" + std::string(channelKey(c)));
            if (found == retained.end() ||
                nlohmann::json::parse(found->second) != decoded.back()["values"][c]) {
                return false;
            }
        }
        const auto status = retained.find("kavetra/DL0ABC/status");
        const auto stationJson = retained.find("kavetra/DL0ABC/station");
        return status != retained.end() && status->second == "online" &&
               stationJson != retained.end() &&
               nlohmann::json::parse(stationJson->second)["waiting"].contains("mqtt");
    };
    EXPECT_TRUE(waitFor(retainedAgain)) << station.err().toStdString();
    broker.stop();
    ASSERT_TRUE(broker.start());
    EXPECT_TRUE(waitFor(retainedAgain, 60000)) << station.err().toStdString();
    EXPECT_EQ(beaconsOnce(subscriber, beaconTopic).size(), static_cast<size_t>(count));

    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0) << station.err().toStdString();
    // The outage was MQTT's alone.
    for (const QString& line : station.err().split('\n')) {
        if (line.contains(QStringLiteral("trying again")) ||
            line.contains(QStringLiteral("reachable again"))) {
            EXPECT_TRUE(line.contains(QStringLiteral("MQTT"))) << line.toStdString();
        }
    }
    // Each outage told once, and its end.
    EXPECT_EQ(station.errLinesWith(QStringLiteral("MQTT cannot be reached")), 2)
        << station.err().toStdString();
    EXPECT_EQ(station.errLinesWith(QStringLiteral("MQTT reachable again")), 2)
        << station.err().toStdString();
}

} // namespace
} // namespace kavetra
