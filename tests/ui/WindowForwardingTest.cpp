#include "core/config/ConfigFile.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "live/ForwardService.h"
#include "live/LiveRoad.h"
#include "support/ForwardTestPeer.h"
#include "ui/LiveFeed.h"
#include "ui/MainWindow.h"
#include "ui/RecordView.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <set>
#include <string>

namespace kavetra {
namespace {

using test::HttpPeer;
using test::waitFor;

// Live beacons go to the SatNOGS DB; while it is down the status line counts what waits, and the
// count goes once everything is delivered.
TEST(WindowForwarding, TheStatusLineCountsBeaconsWaitingForTheSatnogsDb) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The queues go into the user's data folder: here a temporary one.
    qputenv("XDG_DATA_HOME", folder.path().toUtf8());
    bool up = false;
    HttpPeer peer(
        [&up](int, const HttpPeer::Request&) { return HttpPeer::answer(up ? 201 : 502); });

    MainWindow window;
    Configuration configuration;
    configuration.sidsUrl = peer.url("/api/telemetry/").toStdString();
    configuration.callsign = "DL0ABC";
    configuration.logFolder = folder.path().toStdString();
    window.applyConfiguration(configuration, folder.path());
    ASSERT_NE(window.forwarding(), nullptr);

    for (int i = 0; i < 3; ++i) {
        window.liveFeed()->receiveChunk(synthetic::beaconFrame(synthetic::payload(i)));
    }
    EXPECT_EQ(window.state().store.recordCount(), 3);
    ASSERT_TRUE(waitFor([&] {
        return window.recordView()->statusText() == "3 beacons waiting for SatNOGS DB";
    })) << window.recordView()->statusText().toStdString();
    ASSERT_TRUE(waitFor([&] { return !peer.requests().empty(); }));
    // The first retry comes 10 s after the failure.
    up = true;
    ASSERT_TRUE(waitFor([&] { return peer.accepted().size() == 3; }, 90000));
    ASSERT_TRUE(waitFor([&] { return window.recordView()->statusText().isEmpty(); }))
        << window.recordView()->statusText().toStdString();
    const std::string queue = window.forwarding()->targets()[0]->queue().path().string();
    EXPECT_EQ(queue.rfind(folder.path().toStdString(), 0), 0u) << queue;
    EXPECT_TRUE(queue.ends_with("/forward/satnogs.queue")) << queue;
    qunsetenv("XDG_DATA_HOME");
}

// A beacon the daily log holds but the queue never took (the window died between the two) is
// forwarded once the window starts again, as the station does.
TEST(WindowForwarding, ABeaconLoggedButNotQueuedBeforeACrashIsForwardedAfterTheStart) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    qputenv("XDG_DATA_HOME", folder.path().toUtf8());
    bool up = false;
    HttpPeer peer(
        [&up](int, const HttpPeer::Request&) { return HttpPeer::answer(up ? 201 : 503); });
    Configuration configuration;
    configuration.sidsUrl = peer.url("/api/telemetry/").toStdString();
    configuration.callsign = "DL0ABC";
    configuration.logFolder = folder.path().toStdString();
    {
        MainWindow window;
        window.applyConfiguration(configuration, folder.path());
        ASSERT_NE(window.forwarding(), nullptr);
        window.liveFeed()->receiveChunk(synthetic::beaconFrame(synthetic::payload(0)));
        ASSERT_EQ(window.forwarding()->targets()[0]->queue().size(), 1u);
        // The crash: the next beacon reaches the log, not the queue.
        window.liveFeed()->road()->road().removeListener(window.forwarding());
        window.liveFeed()->receiveChunk(synthetic::beaconFrame(synthetic::payload(1)));
        EXPECT_EQ(window.state().store.recordCount(), 2);
        EXPECT_EQ(window.forwarding()->targets()[0]->queue().size(), 1u);
    }
    up = true;
    MainWindow window;
    window.applyConfiguration(configuration, folder.path());
    ASSERT_TRUE(waitFor([&] { return peer.accepted().size() >= 2; }))
        << peer.accepted().size() << " of 2 beacons delivered";
    std::set<std::string> frames;
    for (const HttpPeer::Request& request : peer.accepted()) {
        frames.insert(test::formField(request.body, "frame"));
    }
    for (int i = 0; i < 2; ++i) {
        const std::string frame = "\x01\x02" + synthetic::payload(i);
        EXPECT_TRUE(
            frames.contains(QByteArray::fromStdString(frame).toHex().toUpper().toStdString()))
            << i;
    }
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace kavetra
