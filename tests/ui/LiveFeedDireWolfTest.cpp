// The live feed against a real KISS server: Dire Wolf, a software modem, run without a sound
// card. With KISSCOPY it copies every data frame that one KISS client sends to the others, so a
// second client of the test plays the radio.
#include "core/synthetic/SyntheticBeacons.h"
#include "core/view/ConnectionStatus.h"
#include "support/LiveFeedRig.h"
#include "support/QtTestSupport.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavetra {
namespace {

using test::FeedRig;
using test::waitFor;

using qttest::DireWolf;

TEST(LiveFeedDireWolf, BeaconsCopiedByAKissServerAreStoredAndLogged) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("direwolf"));
    if (program.isEmpty()) {
        GTEST_SKIP() << "direwolf is not installed (Debian package direwolf; ./test.sh installs "
                        "it where apt-get may)";
    }
    QTemporaryDir dir;
    DireWolf direwolf(program, dir);
    ASSERT_TRUE(direwolf.waitUntilReady()) << direwolf.output();

    FeedRig rig(test::settingsFor(direwolf.kissPort()));
    rig.feed->setSwitch(true);
    ASSERT_TRUE(waitFor([&] { return rig.feed->stateCode() == StateConnected; }))
        << direwolf.output();
    ASSERT_TRUE(waitFor([&] { return rig.lastShown() == "Connected"; }));

    QTcpSocket radio;
    radio.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(direwolf.kissPort()));
    ASSERT_TRUE(radio.waitForConnected(5000)) << radio.errorString().toStdString();
    // Dire Wolf attaches each client in a thread of its own; give it a moment.
    waitFor([] { return false; }, 300);

    // Twelve beacons on KISS port 0 (Dire Wolf's channel 0), with escapes in some of them;
    // the first few one by one, the rest in one write.
    std::vector<std::string> frames;
    std::vector<std::string> payloads;
    for (int i = 0; i < 12; ++i) {
        payloads.push_back(synthetic::payload(i));
        frames.push_back(synthetic::beaconFrame(payloads.back()));
    }
    const auto write = [&radio](const std::string& bytes) {
        radio.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return waitFor([&radio] { return radio.bytesToWrite() == 0; });
    };
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(write(frames[static_cast<size_t>(i)]));
        ASSERT_TRUE(waitFor([&] { return rig.store->recordCount() == i + 1; }))
            << direwolf.output();
    }
    std::string rest;
    for (size_t i = 4; i < frames.size(); ++i) {
        rest += frames[i];
    }
    ASSERT_TRUE(write(rest));
    ASSERT_TRUE(waitFor([&] { return rig.store->recordCount() == 12; }))
        << rig.store->recordCount() << " records\n"
        << direwolf.output();

    // The records are those of the payloads sent, and the log holds the frames as they came
    // over the wire (Dire Wolf escapes as the sender did).
    const std::vector<std::string> times = test::rigReceiveTimes(12);
    test::expectRecords(rig, payloads, times);
    EXPECT_EQ(test::fileBytes(rig.logPath("2020-12-18_kavetra.kss")), test::logOf(frames, times));
    EXPECT_EQ(rig.statusLines.size(), 12u);

    rig.feed->setSwitch(false);
    EXPECT_EQ(rig.lastShown(), "Closed");
}

} // namespace
} // namespace kavetra
