// kavetra-station forwarding to a local HTTP peer: killed with SIGKILL at random moments while the
// target is down, started again, and every beacon it said it received arrives, once.

#include "StationRig.h"
#include "SyntheticBeacons.h"
#include "live/ForwardTestPeer.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace kavetra {
namespace {

using stationtest::Replay;
using stationtest::StationFolders;
using stationtest::StationProcess;
using test::HttpPeer;

// "2026-12-13 03:01:40.123" of the station's "beacon N received ... UTC, logged" lines, as the
// form's "2026-12-13T03:01:40.123Z". Beacons of one read may share a millisecond.
std::multiset<std::string> reportedBeacons(const QString& err) {
    static const QRegularExpression received(
        QStringLiteral("received (\\d{4}-\\d\\d-\\d\\d) (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) UTC, logged"));
    std::multiset<std::string> times;
    for (auto it = received.globalMatch(err); it.hasNext();) {
        const auto match = it.next();
        times.insert((match.captured(1) + "T" + match.captured(2) + "Z").toStdString());
    }
    return times;
}

std::string formField(QByteArray body, const QByteArray& name) {
    for (const QByteArray& pair : body.replace('+', ' ').split('&')) {
        if (pair.startsWith(name + "=")) {
            return QByteArray::fromPercentEncoding(pair.mid(name.size() + 1)).toStdString();
        }
    }
    return {};
}

TEST(StationForwarding, NothingIsLostWhenTheStationIsKilledAtRandomDuringAnOutage) {
    StationFolders folders;
    const QString source = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(source, synthetic::kissLog(400));
    bool up = false;
    HttpPeer peer([&up](int, const HttpPeer::Request&) { return HttpPeer::answer(up ? 201 : 503); });
    Replay replay(0, source, {QStringLiteral("--interval"), QStringLiteral("0.02")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, "SIDS_URL = " + peer.url(QStringLiteral("/api/telemetry/")).toStdString() +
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
        EXPECT_LE(station.errLinesWith(QStringLiteral("SatNOGS DB cannot be reached (HTTP 503)")), 1);
    }
    EXPECT_TRUE(peer.accepted().empty());

    {
        // --status while the target is down: the queue, its oldest beacon and the last answer.
        StationProcess station(folders);
        ASSERT_TRUE(station.waitForText(QStringLiteral("SatNOGS DB cannot be reached (HTTP 503)")))
            << station.err().toStdString();
        stationtest::waitFor([] { return false; }, 1500); // the answer is kept once a second
        stationtest::Process status(QStringLiteral(KAVETRA_STATION_PATH),
                                    {QStringLiteral("--status"), QStringLiteral("--state-dir"),
                                     folders.state});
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

} // namespace
} // namespace kavetra
