// The window's live feed and the station share one road: the same stream into both gives the
// same daily log, byte for byte, and the same records.
#include "apps/station/Station.h"
#include "core/export/JsonLines.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/LiveFeedRig.h"

#include <gtest/gtest.h>

#include <QDir>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using test::waitFor;

TEST(SharedRoad, TheSameStreamGivesTheWindowAndTheStationTheSameLogAndRecords) {
    // Beacons (escapes in every fifth), a frame of another length, noise between frames and a
    // half frame cut off by a FEND: everything the road has to judge.
    const int beacons = 60;
    std::string stream;
    for (int i = 0; i < beacons; ++i) {
        stream += synthetic::beaconFrame(synthetic::payload(i), i % 7 == 3 ? 0x10 : 0x00);
        if (i % 10 == 4) {
            stream += std::string("\xC0\x00short frame\xC0", 13);
        }
        if (i % 10 == 8) {
            stream += std::string("\xC0\x00", 2) + std::string(40, 'x');
        }
    }
    // Cut into reads of 1 to 300 bytes, the same cuts for both.
    std::vector<std::string> reads;
    std::mt19937 random(20261213);
    for (size_t at = 0; at < stream.size();) {
        const size_t size = std::uniform_int_distribution<size_t>(1, 300)(random);
        reads.push_back(stream.substr(at, size));
        at += size;
    }

    test::TestServer server;
    ASSERT_TRUE(server.listening);
    test::FeedRig window(test::settingsFor(server.port()));
    window.feed->setSwitch(true);
    QTcpSocket* toWindow = server.accept();
    ASSERT_NE(toWindow, nullptr);

    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("conf.ini"));
    {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("TCP_SERVER=127.0.0.1\nTCP_PORT=%1\nJSON_LOG=YES\n")
                       .arg(server.port())
                       .toLatin1());
    }
    StationOptions options;
    options.configPath = conf.toStdString();
    options.logPath = dir.filePath(QStringLiteral("logs")).toStdString();
    options.stateDir = dir.filePath(QStringLiteral("state")).toStdString();
    options.quiet = true;
    Station station(options);
    station.setCatchSignals(false);
    // The window's rig clock: from rigStart on, 1 ms per reading.
    auto now = test::rigStart;
    station.setClock([&now] { return now += std::chrono::milliseconds(1); });
    ASSERT_EQ(station.start(), 0);
    QTcpSocket* toStation = server.accept();
    ASSERT_NE(toStation, nullptr);

    for (const std::string& read : reads) {
        for (QTcpSocket* peer : {toWindow, toStation}) {
            peer->write(read.data(), static_cast<qint64>(read.size()));
        }
        ASSERT_TRUE(waitFor(
            [&] { return toWindow->bytesToWrite() == 0 && toStation->bytesToWrite() == 0; }));
    }
    ASSERT_TRUE(waitFor(
        [&] {
            return window.store->recordCount() == beacons &&
                   station.store().recordCount() == beacons;
        },
        30000))
        << window.store->recordCount() << " and " << station.store().recordCount();

    const std::string windowLog = test::fileBytes(window.logPath("2020-12-18_kavetra.kss"));
    const QString stationLogs = dir.filePath(QStringLiteral("logs"));
    EXPECT_EQ(QDir(stationLogs).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("2020-12-18_kavetra.jsonl"),
                           QStringLiteral("2020-12-18_kavetra.kss")}));
    const std::string stationLog =
        test::fileBytes(QDir(stationLogs).filePath(QStringLiteral("2020-12-18_kavetra.kss")));
    EXPECT_EQ(windowLog.size(), stationLog.size());
    EXPECT_TRUE(windowLog == stationLog);
    for (int n = 1; n <= beacons; ++n) {
        const TelemetryRecord& a = window.store->recordAt(n);
        const TelemetryRecord& b = station.store().recordAt(n);
        EXPECT_EQ(a.rxTimeText, b.rxTimeText) << n;
        EXPECT_EQ(a.rtcText, b.rtcText) << n;
        EXPECT_EQ(a.subsystemFlags, b.subsystemFlags) << n;
        EXPECT_EQ(a.channelValues, b.channelValues) << n;
    }
    // And the station's JSON lines are those of the window's records.
    EXPECT_EQ(
        test::fileBytes(QDir(stationLogs).filePath(QStringLiteral("2020-12-18_kavetra.jsonl"))),
        jsonLines(*window.store));
}

} // namespace
} // namespace kavetra
