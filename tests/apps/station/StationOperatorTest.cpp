// kavetra-station as an operator meets it: a status page address that is taken, --status asked
// by root, by a user who may not read the state and about a failing or stopped station, the
// JSON log's record numbers across a restart, and a log folder removed under a running station.
#include "core/export/JsonLines.h"
#include "core/readers/KissLogReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/RecordStore.h"
#include "support/HeadlessChromium.h"
#include "support/StationWebRig.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kavetra {
namespace {

using namespace stationtest;

QString writeSourceLog(const QTemporaryDir& dir, int count) {
    const QString path = dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(path, synthetic::kissLog(count));
    return path;
}

// kavetra-station --status with `arguments`, in `environment`: exit status, standard output
// and standard error.
struct Asked {
    int code = -1;
    QString out;
    QString err;
};
Asked askStatus(const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                const QStringList& runAs = {}) {
    QString program = QStringLiteral(KAVETRA_STATION_PATH);
    QStringList all = QStringList{QStringLiteral("--status")} + arguments;
    if (!runAs.isEmpty()) {
        all.prepend(program);
        all = runAs.mid(1) + all;
        program = runAs.front();
    }
    Process asked(program, all, environment);
    EXPECT_TRUE(asked.waitForEnd());
    return {asked.exitCode(), asked.out(), asked.err()};
}

Asked askStatus(const StationFolders& folders) {
    return askStatus({QStringLiteral("--state-dir"), folders.state});
}

// --status of `folders` until its output holds `text`; the last output.
QString waitForStatus(const StationFolders& folders, const QString& text) {
    QString last;
    waitFor(
        [&] {
            last = askStatus(folders).out;
            return last.contains(text);
        },
        15000);
    return last;
}

TEST(StationOperator, ATakenStatusPageAddressStopsNoReceptionAndIsTriedAgain) {
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
    const int httpPort = blocker.serverPort();
    StationFolders folders;
    Replay replay(0, writeSourceLog(folders.dir, 40),
                  {QStringLiteral("--interval"), QStringLiteral("0.25")});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0);
    folders.writeConf(port, "HTTP_LISTEN = 127.0.0.1:" + std::to_string(httpPort) + "\r\n");

    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(3)) << station.err().toStdString();
    const QString taken =
        QStringLiteral("no status page: cannot listen on 127.0.0.1:%1").arg(httpPort);
    EXPECT_EQ(station.errLinesWith(taken), 1) << station.err().toStdString();
    const QString status = waitForStatus(
        folders,
        QStringLiteral("status page: not listening: cannot listen on 127.0.0.1:%1").arg(httpPort));
    EXPECT_TRUE(status.contains(QStringLiteral("status page: not listening")))
        << status.toStdString();

    // The address is freed: the page follows within the retry's interval, said once.
    blocker.close();
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(httpPort);
    ASSERT_TRUE(station.waitForText(QStringLiteral("status page on %1 at last").arg(url), 1, 15000))
        << station.err().toStdString();
    httplib::Client client("127.0.0.1", httpPort);
    const auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200) << health->body;
    EXPECT_TRUE(waitForStatus(folders, QStringLiteral("status page: %1\n").arg(url))
                    .contains(QStringLiteral("status page: %1\n").arg(url)));
    const int logged = station.beaconsLogged();
    ASSERT_TRUE(station.waitForBeacons(logged + 1)) << station.err().toStdString();
    EXPECT_EQ(station.errLinesWith(taken), 1);
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0);
}

TEST(StationOperator, StatusTellsAFailingLogFolderAStoppedProcessAndUncleanStops) {
    StationFolders folders;
    // A file where the log folder should be: every beacon waits for the log.
    stationtest::writeText(folders.logs, "x");
    Replay replay(0, writeSourceLog(folders.dir, 200),
                  {QStringLiteral("--interval"), QStringLiteral("0.2")});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0);
    folders.writeConf(port);
    {
        StationProcess killed(folders);
        ASSERT_TRUE(killed.waitForText(QStringLiteral("waits for the log")))
            << killed.err().toStdString();
        killed.signal(SIGKILL);
        ASSERT_TRUE(killed.waitForEnd());
    }
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForText(QStringLiteral("waits for the log")))
        << station.err().toStdString();
    QString status =
        waitForStatus(folders, QStringLiteral("health: failing: the KISS log cannot be written"));
    EXPECT_TRUE(status.contains(
        QStringLiteral("health: failing: the KISS log cannot be written: ") + folders.logs))
        << status.toStdString();
    EXPECT_TRUE(status.contains(
        QStringLiteral("starts with this state folder: 2, 1 of the runs before ended without a "
                       "clean stop")))
        << status.toStdString();
    EXPECT_TRUE(
        status.contains(QStringLiteral("station runs, process %1, started ").arg(station.pid())))
        << status.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\nas of \\d+ s ago\n")).match(status).hasMatch())
        << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral("stopped")));

    // Stopped: said at once; the report's age keeps growing.
    station.signal(SIGSTOP);
    ASSERT_TRUE(waitFor(
        [&] { return askStatus(folders).out.contains(QStringLiteral("the process is stopped")); }));
    const Asked stopped = askStatus(folders);
    EXPECT_EQ(stopped.code, 0);
    EXPECT_TRUE(
        stopped.out.contains(QStringLiteral("the process is stopped (SIGSTOP or a debugger)")))
        << stopped.out.toStdString();
    station.signal(SIGCONT);
    ASSERT_TRUE(waitFor([&] {
        return !askStatus(folders).out.contains(QStringLiteral("the process is stopped"));
    }));

    // A clean stop is no unclean one at the next start.
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    StationProcess third(folders);
    EXPECT_TRUE(waitForStatus(folders, QStringLiteral("starts with this state folder: 3, 1 of"))
                    .contains(QStringLiteral("starts with this state folder: 3, 1 of")));
    third.signal(SIGTERM);
    ASSERT_TRUE(third.waitForEnd());
}

// As root: the service's state found without --state-dir (here: the default folder of HOME,
// /var/lib/kavetra being the service's), and a user who may not read the state is told so
// instead of "no station runs".
TEST(StationOperator, StatusFindsTheStateOrSaysWhyItCannotRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "runs the status as another user, which needs root";
    }
    QTemporaryDir home;
    const QString own = home.filePath(QStringLiteral(".local/state/kavetra"));
    ASSERT_TRUE(QDir().mkpath(own));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.remove(QStringLiteral("XDG_STATE_HOME"));
    environment.remove(QStringLiteral("STATE_DIRECTORY"));

    const Asked none = askStatus({}, environment);
    EXPECT_EQ(none.code, 3) << none.out.toStdString() << none.err.toStdString();
    if (!QFileInfo::exists(QStringLiteral("/var/lib/kavetra"))) {
        EXPECT_TRUE(none.out.startsWith(
            QStringLiteral(
                "state folder: %1 (looked in %1 and /var/lib/kavetra)\nno station runs\n")
                .arg(own)))
            << none.out.toStdString();
    }

    StationFolders folders;
    folders.writeConf(
        "TCP_SERVER=127.0.0.1\nTCP_PORT=" + std::to_string(stationtest::freeTcpPort()) + "\n");
    folders.state = own;
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForText(QStringLiteral("cannot connect")))
        << station.err().toStdString();
    const Asked found = askStatus({}, environment);
    EXPECT_EQ(found.code, 0) << found.out.toStdString();
    EXPECT_TRUE(found.out.startsWith(
        QStringLiteral("state folder: %1\nstation runs, process %2").arg(own).arg(station.pid())))
        << found.out.toStdString();

    // The folder is the owner's alone (QTemporaryDir: 0700): nobody else can tell.
    const QStringList nobody{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                             QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
    const Asked denied = askStatus({QStringLiteral("--state-dir"), own}, environment, nobody);
    EXPECT_EQ(denied.code, 4) << denied.out.toStdString() << denied.err.toStdString();
    EXPECT_TRUE(denied.err.startsWith(
        QStringLiteral("kavetra-station: cannot read the station's state in %1: Permission denied")
            .arg(own)))
        << denied.err.toStdString();
    EXPECT_FALSE(denied.out.contains(QStringLiteral("no station runs")));

    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
}

// What kavetra-decode --json writes for a KISS log.
std::string jsonOfKissLog(const std::string& log) {
    auto store = std::make_unique<RecordStore>();
    std::string receiveTime;
    DiagnosticLog diagnostics(0);
    ReadingContext context{*store, receiveTime, diagnostics};
    readKissLog(log, context);
    return jsonLines(*store);
}

// Two runs on one day write one JSON log numbered 1..N, as kavetra-decode --json numbers the
// day's KISS log (the replay waits while no station is connected).
TEST(StationOperator, JsonRecordNumbersGoOnAcrossARestart) {
    StationFolders folders;
    const int count = 10;
    Replay replay(0, writeSourceLog(folders.dir, count),
                  {QStringLiteral("--interval"), QStringLiteral("0.1")});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0);
    folders.writeConf(port, "JSON_LOG = yes\r\n");
    {
        StationProcess first(folders);
        ASSERT_TRUE(first.waitForBeacons(4)) << first.err().toStdString();
        first.signal(SIGTERM);
        ASSERT_TRUE(first.waitForEnd());
    }
    StationProcess second(folders);
    ASSERT_TRUE(replay.waitForEnd()) << replay.out().toStdString();
    const std::string kiss = folders.kissLog();
    ASSERT_TRUE(waitFor([&] { return folders.jsonLog() == jsonOfKissLog(folders.kissLog()); }))
        << folders.jsonLog();
    EXPECT_NE(folders.jsonLog().find("{\"record\":5,"), std::string::npos);
    second.signal(SIGTERM);
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(folders.jsonLog(), jsonOfKissLog(folders.kissLog()));
}

// A log folder removed under a running station is made again with its modes, while its parent
// is there; the beacons of the gap are in it.
TEST(StationOperator, ARemovedLogFolderIsMadeAgainWithItsModes) {
    StationFolders folders;
    namespace fs = std::filesystem;
    const fs::path logs = folders.logs.toStdString();
    const fs::perms modes = fs::perms(02750);
    ASSERT_TRUE(fs::create_directory(logs));
    fs::permissions(logs, modes);
    Replay replay(0, writeSourceLog(folders.dir, 60),
                  {QStringLiteral("--interval"), QStringLiteral("0.2")});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0);
    folders.writeConf(port);
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(2)) << station.err().toStdString();
    const int beforeRemoval = station.beaconsLogged();
    ASSERT_TRUE(QDir(folders.logs).removeRecursively());
    ASSERT_TRUE(station.waitForText(
        QStringLiteral("the log folder %1 was gone: made it again").arg(folders.logs)))
        << station.err().toStdString();
    ASSERT_TRUE(station.waitForBeacons(beforeRemoval + 3)) << station.err().toStdString();
    EXPECT_EQ(fs::status(logs).permissions(), modes);
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    // The new folder's log holds every beacon from the removal on (one more when a beacon was
    // logged between the count and the removal).
    const QRegularExpressionMatch stopped =
        QRegularExpression(QStringLiteral("stopped after (\\d+) beacons")).match(station.err());
    ASSERT_TRUE(stopped.hasMatch()) << station.err().toStdString();
    const int frames = static_cast<int>(beaconFramesOfLog(folders.kissLog()).size());
    EXPECT_LE(frames, stopped.captured(1).toInt() - beforeRemoval);
    EXPECT_GE(frames, stopped.captured(1).toInt() - beforeRemoval - 1);
    EXPECT_EQ(station.errLinesWith(QStringLiteral("beacons that waited for the log are")), 0);
}

// Without its parent the folder is not made again: the beacons wait, as for a missing disk.
TEST(StationOperator, ALogFolderWithoutItsParentIsNotMadeAgain) {
    StationFolders folders;
    const QString parent = folders.dir.filePath(QStringLiteral("disk"));
    const QString logs = parent + QStringLiteral("/logs");
    ASSERT_TRUE(QDir().mkpath(logs));
    Replay replay(0, writeSourceLog(folders.dir, 60),
                  {QStringLiteral("--interval"), QStringLiteral("0.2")});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0);
    folders.writeConf(port);
    folders.logs = logs;
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(2)) << station.err().toStdString();
    ASSERT_TRUE(QDir(parent).removeRecursively());
    ASSERT_TRUE(station.waitForText(QStringLiteral("waits for the log (2 waiting)")))
        << station.err().toStdString();
    EXPECT_FALSE(QFileInfo::exists(parent));
    EXPECT_EQ(station.errLinesWith(QStringLiteral("was gone: made it again")), 0);
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
}

// The page's first answer carries the state: the first paint shows the newest beacon, the
// process and the chart on the battery voltage, without waiting for an event.
TEST(StationOperator, ThePagesFirstAnswerCarriesTheState) {
    stationtest::WebStation web(40, QStringLiteral("0.5"), "CALLSIGN = </script><b>DL0KAV\r\n");
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    ASSERT_TRUE(web.station->waitForBeacons(2)) << web.station->err().toStdString();
    const auto page = web.get("/");
    ASSERT_TRUE(page);
    const std::string open = "<script type=\"application/json\" id=\"initial-status\">";
    const size_t at = page->body.find(open);
    ASSERT_NE(at, std::string::npos) << page->body;
    const size_t end = page->body.find("</script>", at);
    ASSERT_NE(end, std::string::npos);
    // A callsign cannot end the data block early: its "<" goes in escaped, read back the same.
    const nlohmann::json initial =
        nlohmann::json::parse(page->body.substr(at + open.size(), end - at - open.size()));
    EXPECT_EQ(initial["station"]["callsign"], "</script><b>DL0KAV");
    EXPECT_GE(initial["beaconsToday"].get<int>(), 2);
    EXPECT_EQ(initial["station"]["starts"], 1);

    const std::string chromium = browsertest::chromiumProgram();
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed";
    }
    browsertest::HeadlessChromium browser(chromium);
    browser.openTab();
    // Nothing waits for /events: what the load event leaves is the first paint.
    ASSERT_TRUE(browser.navigate("http://127.0.0.1:" + std::to_string(web.httpPort) + "/"));
    const nlohmann::json shown = browser.evaluate(R"((() => ({
        number: document.getElementById('record-number').textContent,
        connection: document.getElementById('connection-state').textContent,
        started: document.getElementById('started').textContent,
        difference: document.getElementById('difference').textContent,
        channel: document.getElementById('chart-channel').value,
        links: [...document.querySelectorAll('header a')].map((a) => a.getAttribute('href')),
        legend: document.querySelectorAll('.legend .lamp').length,
        callsign: document.getElementById('callsign').textContent }))())");
    EXPECT_TRUE(shown["number"].get<std::string>().starts_with("#")) << shown.dump();
    EXPECT_EQ(shown["connection"], "connected") << shown.dump();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC$"))
            .match(QString::fromStdString(shown["started"].get<std::string>()))
            .hasMatch())
        << shown.dump();
    // The made-up beacons' clock is years off: days and hours, not raw seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^−?\\d+ (days?|h|min|s)( \\d+ (h|min|s))?$"))
                    .match(QString::fromStdString(shown["difference"].get<std::string>()))
                    .hasMatch())
        << shown.dump();
    EXPECT_EQ(shown["channel"], "eps_battery_voltage");
    EXPECT_EQ(shown["links"],
              nlohmann::json({"/metrics", "/healthz", "/api/status", "/api/passes"}));
    EXPECT_EQ(shown["legend"], 3);
    EXPECT_EQ(shown["callsign"], "</script><b>DL0KAV");
    EXPECT_TRUE(browser.errors().empty()) << ::testing::PrintToString(browser.errors());
}

// On a minimal Debian (no procps, so no /bin/kill) systemd finds every program the unit runs:
// systemd-analyze verify against a root that holds only the station and the shell.
TEST(StationUnit, EveryProgramItRunsIsThereWithoutProcps) {
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    QTemporaryDir prefix;
    Process install(QStringLiteral(KAVETRA_CMAKE_COMMAND),
                    {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefix.path(),
                     QStringLiteral("-P"),
                     QStringLiteral(KAVETRA_BINARY_DIR "/src/apps/station/cmake_install.cmake")});
    ASSERT_TRUE(install.waitForEnd());
    ASSERT_EQ(install.exitCode(), 0) << install.err().toStdString();
    QTemporaryDir root;
    const QString unitFolder = root.filePath(QStringLiteral("lib/systemd/system"));
    const QString programFolder = root.path() + prefix.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(unitFolder) && QDir().mkpath(programFolder) &&
                QDir().mkpath(root.filePath(QStringLiteral("bin"))));
    ASSERT_TRUE(
        QFile::copy(prefix.filePath(QStringLiteral("lib/systemd/system/kavetra-station.service")),
                    unitFolder + QStringLiteral("/kavetra-station.service")));
    ASSERT_TRUE(QFile::copy(prefix.filePath(QStringLiteral("bin/kavetra-station")),
                            programFolder + QStringLiteral("/kavetra-station")));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), root.filePath(QStringLiteral("bin/sh"))));
    Process verify(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"),
                             QStringLiteral("--root=") + root.path(),
                             QStringLiteral("/lib/systemd/system/kavetra-station.service")});
    ASSERT_TRUE(verify.waitForEnd(60000));
    // The root has no systemd of its own, which verify says too; a missing program is ours.
    EXPECT_FALSE(verify.err().contains(QStringLiteral("not executable")))
        << verify.err().toStdString();
    EXPECT_FALSE(verify.out().contains(QStringLiteral("not executable")))
        << verify.out().toStdString();
}

} // namespace
} // namespace kavetra
