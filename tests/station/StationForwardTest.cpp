// kavetra-station forwarding to a local HTTP peer: killed with SIGKILL at random moments while the
// target is down, started again, and every beacon it said it received arrives, once.

#include "StationRig.h"
#include "SyntheticBeacons.h"
#include "live/ForwardTestPeer.h"

#include <QRegularExpression>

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
// form's "2026-12-13T03:01:40.123Z".
std::set<std::string> reportedBeacons(const QString& err) {
    static const QRegularExpression received(
        QStringLiteral("received (\\d{4}-\\d\\d-\\d\\d) (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) UTC, logged"));
    std::set<std::string> times;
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
    std::set<std::string> reported;
    for (int run = 0; run < 10; ++run) {
        StationProcess station(folders);
        ASSERT_TRUE(station.waitForBeacons(1)) << station.err().toStdString();
        const int moment = std::uniform_int_distribution<int>(0, 400)(random);
        stationtest::waitFor([] { return false; }, moment);
        station.signal(SIGKILL);
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_FALSE(station.exitedNormally());
        const std::set<std::string> times = reportedBeacons(station.err());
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
        const std::set<std::string> times = reportedBeacons(station.err());
        reported.insert(times.begin(), times.end());
    }

    up = true;
    StationProcess station(folders);
    ASSERT_TRUE(replay.waitForEnd(120000));
    const auto allReported = [&] {
        std::set<std::string> all = reportedBeacons(station.err());
        all.insert(reported.begin(), reported.end());
        return all;
    };
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return peer.accepted().size() >= allReported().size(); }, 120000))
        << peer.accepted().size() << " of " << allReported().size();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    const std::set<std::string> last = reportedBeacons(station.err());
    reported.insert(last.begin(), last.end());

    std::map<std::string, int> arrived;
    for (const HttpPeer::Request& request : peer.accepted()) {
        ++arrived[formField(request.body, "timestamp")];
    }
    for (const std::string& time : reported) {
        EXPECT_EQ(arrived[time], 1) << time;
    }
    // No beacon went twice: the kills came while nothing was taken.
    EXPECT_EQ(peer.accepted().size(), arrived.size());
    EXPECT_GT(reported.size(), 100u);
}

} // namespace
} // namespace kavetra
