// The station against a real KISS server: Dire Wolf, a software modem, run without a sound
// card. With KISSCOPY it copies every data frame one KISS client sends to the others, so a
// second client of the test plays the radio.
#include "core/export/JsonLines.h"
#include "core/readers/KissLogReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/RecordStore.h"
#include "support/QtTestSupport.h"
#include "support/StationRig.h"

#include <QStandardPaths>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using stationtest::waitFor;

using qttest::DireWolf;

TEST(StationDireWolf, BeaconsCopiedByAKissServerAreLoggedAndInTheJsonLines) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("direwolf"));
    if (program.isEmpty()) {
        GTEST_SKIP() << "direwolf is not installed (Debian package direwolf; ./test.sh installs "
                        "it where apt-get may)";
    }
    stationtest::StationFolders folders;
    DireWolf direwolf(program, folders.dir);
    ASSERT_TRUE(direwolf.waitUntilReady()) << direwolf.output();
    folders.writeConf(direwolf.kissPort(), "JSON_LOG=YES\nTCP_RECONNECT=1\n");

    stationtest::StationProcess station(folders);
    ASSERT_TRUE(station.waitForText(QStringLiteral("connected to"))) << station.err().toStdString();

    QTcpSocket radio;
    radio.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(direwolf.kissPort()));
    ASSERT_TRUE(radio.waitForConnected(5000)) << radio.errorString().toStdString();
    // Dire Wolf attaches each client in a thread of its own; give it a moment.
    waitFor([] { return false; }, 300);

    // Twelve beacons, escapes in some: the first few one by one, the rest in one write.
    std::vector<std::string> frames;
    for (int i = 0; i < 12; ++i) {
        frames.push_back(synthetic::beaconFrame(synthetic::payload(i)));
    }
    const auto write = [&radio](const std::string& bytes) {
        radio.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return waitFor([&radio] { return radio.bytesToWrite() == 0; });
    };
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(write(frames[static_cast<size_t>(i)]));
        ASSERT_TRUE(station.waitForBeacons(i + 1)) << station.err().toStdString();
    }
    std::string rest;
    for (size_t i = 4; i < frames.size(); ++i) {
        rest += frames[i];
    }
    ASSERT_TRUE(write(rest));
    ASSERT_TRUE(station.waitForBeacons(12)) << station.err().toStdString() << direwolf.output();

    const std::string kiss = folders.kissLog();
    EXPECT_EQ(beaconFramesOfLog(kiss), frames);
    auto store = std::make_unique<RecordStore>();
    std::string receiveTime;
    DiagnosticLog diagnostics(0);
    ReadingContext context{*store, receiveTime, diagnostics};
    readKissLog(kiss, context);
    ASSERT_EQ(store->recordCount(), 12);
    EXPECT_EQ(folders.jsonLog(), jsonLines(*store));

    // Dire Wolf goes away: the station says so and keeps trying.
    direwolf.stop();
    ASSERT_TRUE(station.waitForText(QStringLiteral("next attempt in 1 s")))
        << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0);
}

} // namespace
} // namespace kavetra
