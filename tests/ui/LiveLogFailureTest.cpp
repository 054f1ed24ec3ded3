#include "live/KissClient.h"
#include "live/LiveRoad.h"
#include "support/LiveFeedRig.h"
#include "support/LogFolderCases.h"
#include "ui/LiveFeed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kavetra {
namespace {

namespace fs = std::filesystem;
using test::beaconBody;
using test::FeedRig;
using test::kissFrame;
using test::logOf;
using test::taggedPayload;
using test::TestServer;
using test::waitFor;

// A log folder that fails while the feed runs: every beacon is decoded when it arrives, with its
// own time; one message per failure episode; the waiting beacons go into the day's log, in
// order and byte for byte, once the folder is mended; a second failure is a second episode.
TEST(LiveLogFailure, ReceptionGoesOnAndTheLogCatchesUpWhenMended) {
    const std::string logName = "2020-12-18_kavetra.kss";
    for (const test::BrokenLogFolder& broken : test::brokenLogFolders()) {
        SCOPED_TRACE(broken.name);
        test::LogTempFolder temp;
        const fs::path folder = temp.path() / "log";
        broken.breakIt(temp.path(), logName);
        TestServer server;
        LiveFeedSettings settings = test::settingsFor(server.port());
        settings.logFolder = QString::fromStdString(folder.string());
        FeedRig rig(settings);
        rig.feed->setSwitch(true);
        ASSERT_NE(server.accept(), nullptr);

        std::vector<std::string> frames;
        std::vector<std::string> payloads;
        const auto sendBeacon = [&](int tag) {
            payloads.push_back(taggedPayload(static_cast<unsigned char>(tag), tag % 2 == 0));
            frames.push_back(kissFrame(beaconBody(0x00, payloads.back())));
            const int before = rig.store->recordCount();
            return server.send(frames.back()) &&
                   waitFor([&] { return rig.store->recordCount() > before; });
        };
        for (int tag = 1; tag <= 3; ++tag) {
            ASSERT_TRUE(sendBeacon(tag));
        }
        // Decoded at arrival, each with its own time.
        test::expectRecords(rig, payloads, test::rigReceiveTimes(3));
        ASSERT_EQ(rig.messages.size(), 1u) << "one message per episode";
        const QString path = QString::fromStdString((folder / logName).string());
        EXPECT_TRUE(rig.messages[0].contains(path)) << rig.messages[0].toStdString();
        EXPECT_TRUE(rig.messages[0].contains(QString::fromLatin1(broken.reason)));
        EXPECT_EQ(rig.statusLines.back(), QStringLiteral("3 beacons wait for the log: %1 (%2)")
                                              .arg(path, QString::fromLatin1(broken.reason)));
        EXPECT_EQ(rig.feed->waitingCount(), 3);
        QTimer* retry = rig.feed->road()->retryTimer();
        ASSERT_TRUE(retry->isActive());
        EXPECT_EQ(retry->interval(), LiveRoad::retryInterval);

        // Mended: the retry timer (shortened here) writes what waited, with nothing new coming.
        broken.mend(temp.path(), logName);
        retry->setInterval(20);
        ASSERT_TRUE(waitFor([&] { return rig.feed->waitingCount() == 0; }));
        EXPECT_FALSE(retry->isActive());
        EXPECT_EQ(test::fileBytes(path), logOf(frames, test::rigReceiveTimes(3)));
        EXPECT_TRUE(rig.statusLines.back().startsWith("The KISS log can be written again"))
            << rig.statusLines.back().toStdString();

        // A beacon now is written at once; a new failure is a new episode with its message.
        ASSERT_TRUE(sendBeacon(4));
        EXPECT_EQ(rig.feed->waitingCount(), 0);
        fs::remove_all(folder);
        ASSERT_TRUE(sendBeacon(5));
        ASSERT_TRUE(sendBeacon(6));
        EXPECT_EQ(rig.messages.size(), 2u);
        EXPECT_EQ(rig.feed->waitingCount(), 2);
        EXPECT_EQ(rig.store->recordCount(), 6);
    }
}

} // namespace
} // namespace kavetra
