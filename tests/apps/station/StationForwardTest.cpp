// kavetra-station forwarding to a local HTTP peer: killed with SIGKILL at random moments while the
// target is down, started again, and every beacon it said it received arrives, once.

#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/ChannelKeys.h"
#include "support/ForwardTestPeer.h"
#include "support/InfluxServer.h"
#include "support/StationRig.h"
#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace kavetra {
namespace {

using test::formField;

using stationtest::Replay;
using stationtest::StationFolders;
using stationtest::StationProcess;
using test::HttpPeer;

// "2026-12-13 03:01:40.123" of the station's "beacon N received ... UTC, logged" lines, as the
// form's "2026-12-13T03:01:40.123Z". Beacons of one read may share a millisecond.
std::multiset<std::string> reportedBeacons(const QString& err) {
    static const QRegularExpression received(QStringLiteral(
        "received (\\d{4}-\\d\\d-\\d\\d) (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) UTC, logged"));
    std::multiset<std::string> times;
    for (auto it = received.globalMatch(err); it.hasNext();) {
        const auto match = it.next();
        times.insert((match.captured(1) + "T" + match.captured(2) + "Z").toStdString());
    }
    return times;
}

TEST(StationForwarding, NothingIsLostWhenTheStationIsKilledAtRandomDuringAnOutage) {
    StationFolders folders;
    const QString source = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(source, synthetic::kissLog(400));
    bool up = false;
    HttpPeer peer(
        [&up](int, const HttpPeer::Request&) { return HttpPeer::answer(up ? 201 : 503); });
    Replay replay(0, source, {QStringLiteral("--interval"), QStringLiteral("0.02")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(
        port, "SIDS_URL = " + peer.url(QStringLiteral("/api/telemetry/")).toStdString() +
                  "\r\nCALLSIGN = DL0ABC\r\nLATITUDE = 49.73145\r\nLONGITUDE = 8.95564\r\n");

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::multiset<std::string> reported;
    for (int run = 0; run < 10; ++run) {
        StationProcess station(folders);
        ASSERT_TRUE(station.waitForBeacons(1)) << station.err().toStdString();
        const int moment = std::uniform_int_distribution<int>(0, 400)(random);
        stationtest::waitFor([] { return false; }, moment);
        station.signal(SIGKILL);
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_FALSE(station.exitedNormally());
        const std::multiset<std::string> times = reportedBeacons(station.err());
        reported.insert(times.begin(), times.end());
        EXPECT_LE(station.errLinesWith(QStringLiteral("SatNOGS DB answered HTTP 503")), 1);
    }
    EXPECT_TRUE(peer.accepted().empty());

    {
        // --status while the target is down: the queue, its oldest beacon and the last answer.
        StationProcess station(folders);
        ASSERT_TRUE(station.waitForText(QStringLiteral("SatNOGS DB answered HTTP 503")))
            << station.err().toStdString();
        stationtest::waitFor([] { return false; }, 1500); // the answer is kept once a second
        stationtest::Process status(
            QStringLiteral(KAVETRA_STATION_PATH),
            {QStringLiteral("--status"), QStringLiteral("--state-dir"), folders.state});
        ASSERT_TRUE(status.waitForEnd());
        static const QRegularExpression line(QStringLiteral(
            "forwarding queue SatNOGS DB: \\d+ waiting, oldest \\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z, "
            "last answer HTTP 503 at "));
        EXPECT_TRUE(line.match(status.out()).hasMatch()) << status.out().toStdString();
        station.signal(SIGKILL);
        ASSERT_TRUE(station.waitForEnd());
        const std::multiset<std::string> times = reportedBeacons(station.err());
        reported.insert(times.begin(), times.end());
    }

    up = true;
    {
        StationProcess station(folders);
        ASSERT_TRUE(replay.waitForEnd(120000));
        // The last beacons of the replay are taken before the station stops.
        stationtest::waitFor([] { return false; }, 500);
        station.signal(SIGTERM);
        ASSERT_TRUE(station.waitForEnd());
        const std::multiset<std::string> times = reportedBeacons(station.err());
        reported.insert(times.begin(), times.end());
    }
    // What waits is on disk: a station started once more delivers the rest.
    StationProcess station(folders);
    std::map<std::string, int> arrived;
    std::set<std::string> frames;
    const auto countArrivals = [&] {
        arrived.clear();
        frames.clear();
        for (const HttpPeer::Request& request : peer.accepted()) {
            ++arrived[formField(request.body, "timestamp")];
            frames.insert(formField(request.body, "frame"));
        }
    };
    const auto allArrived = [&] {
        countArrivals();
        return std::ranges::all_of(reported, [&](const std::string& time) {
            const auto found = arrived.find(time);
            return found != arrived.end() &&
                   found->second >= static_cast<int>(reported.count(time));
        });
    };
    EXPECT_TRUE(stationtest::waitFor(allArrived, 120000))
        << arrived.size() << " times arrived for " << reported.size() << " reported beacons";
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    countArrivals();
    // Every frame of the source is another beacon: none went twice (the kills came while the
    // target took nothing).
    EXPECT_EQ(frames.size(), peer.accepted().size());
    EXPECT_GT(reported.size(), 100u);
}

// A station with INFLUX_URL writes into a real InfluxDB; InfluxQL reads back the decoded values.
TEST(StationForwarding, PointsOfTheStationReadBackFromARealInfluxDb) {
    if (test::InfluxServer::program().isEmpty()) {
        GTEST_SKIP() << "influxd is not installed (Debian package influxdb; tools/setup.sh "
                        "installs it)";
    }
    StationFolders folders;
    QNetworkAccessManager network;
    test::InfluxServer influx(folders.dir.path());
    ASSERT_TRUE(influx.waitUntilUp(network)) << "influxd did not answer on /ping";
    ASSERT_TRUE(influx.createDatabase(network));
    const int count = 20;
    const QString source = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(source, synthetic::kissLog(count));
    Replay replay(0, source, {QStringLiteral("--fast")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(
        port, "INFLUX_URL = " +
                  influx.url(QStringLiteral("/write?db=kavetra&precision=ms")).toStdString() +
                  "\r\nCALLSIGN = DL0ABC\r\n");
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(count)) << station.err().toStdString();

    const QString query = influx.selectAllUrl();
    nlohmann::json series;
    ASSERT_TRUE(stationtest::waitFor([&] {
        const test::HttpResult result = test::call(network, query);
        const auto json = nlohmann::json::parse(result.body.toStdString(), nullptr, false);
        if (json.is_discarded() || !json["results"][0].contains("series")) {
            return false;
        }
        series = json["results"][0]["series"][0];
        return series["values"].size() == static_cast<size_t>(count);
    })) << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());

    const auto& columns = series["columns"];
    const auto column = [&columns](const std::string& name) {
        return test::columnIndex(columns, name);
    };
    // Beacons of one read share a millisecond and then stand in no particular order within it:
    // each point must be the decoding of its own beacon, every beacon once.
    std::multiset<std::vector<double>> expected;
    for (int i = 0; i < count; ++i) {
        const auto values = test::decodedRecord(synthetic::payload(i)).channelValues;
        std::vector<double> point(values.begin(), values.end());
        point.push_back(static_cast<unsigned char>(synthetic::payload(i)[4]));
        expected.insert(point);
    }
    std::multiset<std::vector<double>> written;
    for (const auto& row : series["values"]) {
        EXPECT_EQ(row[column("station")], "DL0ABC");
        std::vector<double> point;
        for (int c = 0; c < channelCount; ++c) {
            point.push_back(row[column(std::string(channelKey(c)))].get<double>());
        }
        point.push_back(row[column("flags")].get<double>());
        written.insert(point);
    }
    EXPECT_EQ(written, expected);
}

} // namespace
} // namespace kavetra
