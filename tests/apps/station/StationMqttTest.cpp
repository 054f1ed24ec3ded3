// kavetra-station publishing to Debian's mosquitto: every beacon from kavetra-replay once, in
// order, as kavetra-decode --json reads the daily log; the retained state; the broker's last
// will when the station is killed.

#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/ChannelKeys.h"
#include "support/DecodedLogs.h"
#include "support/MosquittoServer.h"
#include "support/StationRig.h"

#include <nlohmann/json.hpp>

#include <QDir>

#include <csignal>
#include <set>
#include <sstream>

namespace kavetra {
namespace {

using namespace stationtest;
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

} // namespace
} // namespace kavetra
