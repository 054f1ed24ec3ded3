// kavetra-station as a process, as an operator runs it: against kavetra-replay, through server
// restarts and signals, and asked for its status.
#include "core/export/JsonLines.h"
#include "core/readers/KissLogReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/RecordStore.h"
#include "support/StationRig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using stationtest::Replay;
using stationtest::StationFolders;
using stationtest::StationProcess;
using stationtest::waitFor;

// What kavetra-decode --json writes for a KISS log: the station's JSON lines must be the same.
std::string jsonOfKissLog(const std::string& log) {
    auto store = std::make_unique<RecordStore>();
    std::string receiveTime;
    DiagnosticLog diagnostics(0);
    ReadingContext context{*store, receiveTime, diagnostics};
    readKissLog(log, context);
    return jsonLines(*store);
}

std::vector<std::string> framesOf(const std::string& log) {
    return beaconFramesOfLog(log);
}

// A log of `count` made-up beacons for the replay to play.
QString writeSourceLog(const QTemporaryDir& dir, int count) {
    const QString path = dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(path, synthetic::kissLog(count));
    return path;
}

// The receive times the station announced, in order.
std::vector<std::string> announcedTimes(const QString& err) {
    static const QRegularExpression beacon(
        QStringLiteral("kavetra-station: beacon (\\d+) received (\\S+ \\S+ UTC), logged"));
    std::vector<std::string> times;
    QRegularExpressionMatchIterator it = beacon.globalMatch(err);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        EXPECT_EQ(match.captured(1).toInt(), static_cast<int>(times.size()) + 1);
        times.push_back(match.captured(2).toStdString());
    }
    return times;
}

bool endsWholeLines(const std::string& text) {
    return text.empty() || text.back() == '\n';
}

TEST(StationProcess, ReplayedBeaconsAreLoggedAndInTheJsonLinesThenSigtermEndsCleanly) {
    StationFolders folders;
    const int count = 25;
    const QString source = writeSourceLog(folders.dir, count);
    Replay replay(0, source, {QStringLiteral("--interval"), QStringLiteral("0.02")});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0) << replay.out().toStdString();
    folders.writeConf(port, "JSON_LOG = yes\r\n");

    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(count)) << station.err().toStdString();

    // The daily log holds every frame as sent, each after its timestamp frame; the JSON lines
    // are what kavetra-decode --json makes of that log, each receive time as announced.
    const std::string kiss = folders.kissLog();
    EXPECT_EQ(framesOf(kiss), framesOf(stationtest::fileBytes(source)));
    const std::string json = folders.jsonLog();
    EXPECT_EQ(json, jsonOfKissLog(kiss));
    const std::vector<std::string> times = announcedTimes(station.err());
    ASSERT_EQ(times.size(), static_cast<size_t>(count));
    EXPECT_NE(json.find("\"rx\":\"" + times.back() + "\""), std::string::npos);
    EXPECT_TRUE(station.err().contains(
        QStringLiteral("kavetra-station: connected to 127.0.0.1:%1\n").arg(port)));

    // SIGTERM: gone within 2 s, exit status 0, the logs end in whole lines and frames.
    QElapsedTimer clock;
    clock.start();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_LE(clock.elapsed(), 2000 * (KAVETRA_SANITIZED ? 3 : 1));
    EXPECT_TRUE(station.exitedNormally());
    EXPECT_EQ(station.exitCode(), 0);
    EXPECT_TRUE(station.err().endsWith(
        QStringLiteral("kavetra-station: stopped after %1 beacons\n").arg(count)))
        << station.err().toStdString();
    EXPECT_EQ(folders.kissLog(), kiss);
    EXPECT_TRUE(endsWholeLines(folders.jsonLog()));
    EXPECT_EQ(folders.jsonLog(), json);
    EXPECT_FALSE(QFileInfo::exists(folders.state + QStringLiteral("/kavetra-station.pid")));
}

// As fast as loopback carries them: the station reads in bounded pieces and loses nothing.
TEST(StationProcess, ABurstAsFastAsLoopbackCarriesItIsLoggedWhole) {
    StationFolders folders;
    const int count = 3000;
    const QString source = writeSourceLog(folders.dir, count);
    Replay replay(0, source, {QStringLiteral("--fast")});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0) << replay.out().toStdString();
    folders.writeConf(port, "JSON_LOG=YES\n");
    StationProcess station(folders, {QStringLiteral("--quiet")});
    ASSERT_TRUE(replay.waitForEnd()) << replay.out().toStdString();
    EXPECT_EQ(replay.framesSent(), count);
    ASSERT_TRUE(station.waitForText(QStringLiteral("disconnected from")))
        << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0);
    EXPECT_EQ(station.errLinesWith(QStringLiteral(" received ")), 0); // --quiet
    EXPECT_TRUE(station.err().contains(QStringLiteral("stopped after %1 beacons").arg(count)));
    const std::string kiss = folders.kissLog();
    EXPECT_EQ(framesOf(kiss), framesOf(stationtest::fileBytes(source)));
    EXPECT_EQ(folders.jsonLog(), jsonOfKissLog(kiss));
}

// The server goes away three times and comes back 1 to 5 s later on the same port: the station
// reconnects each time, and every frame the server sent while connected is in the log, in the
// order sent.
TEST(StationProcess, EveryBeaconSentWhileConnectedIsLoggedAcrossThreeServerRestarts) {
    StationFolders folders;
    const QString source = writeSourceLog(folders.dir, 500);
    const int port = stationtest::freeTcpPort();
    ASSERT_NE(port, 0);
    folders.writeConf(port, "TCP_RECONNECT = 1\r\nJSON_LOG = YES\r\n");
    const std::vector<std::string> sourceFrames = framesOf(stationtest::fileBytes(source));

    auto replay = std::make_unique<Replay>(
        port, source, QStringList{QStringLiteral("--interval"), QStringLiteral("0.1")});
    ASSERT_EQ(replay->waitUntilListening(), port) << replay->err().toStdString();
    StationProcess station(folders);

    std::vector<std::string> sent;
    const int pauses[] = {1000, 3000, 1500};
    for (int round = 0; round <= 3; ++round) {
        const int before = static_cast<int>(sent.size());
        ASSERT_TRUE(station.waitForText(QStringLiteral("connected to"), round + 1))
            << station.err().toStdString();
        // A few beacons in this connection, then the server stops (it flushes what it sent).
        ASSERT_TRUE(station.waitForBeacons(before + 4)) << station.err().toStdString();
        replay->signal(SIGTERM);
        ASSERT_TRUE(replay->waitForEnd());
        const int frames = replay->framesSent();
        sent.insert(sent.end(), sourceFrames.begin(), sourceFrames.begin() + frames);
        ASSERT_TRUE(station.waitForBeacons(static_cast<int>(sent.size())))
            << station.err().toStdString();
        ASSERT_TRUE(station.waitForText(QStringLiteral("disconnected from"), round + 1));
        if (round == 3) {
            break;
        }
        QThread::msleep(static_cast<unsigned long>(pauses[round]));
        replay = std::make_unique<Replay>(
            port, source, QStringList{QStringLiteral("--interval"), QStringLiteral("0.1")});
        ASSERT_EQ(replay->waitUntilListening(), port) << replay->err().toStdString();
    }
    EXPECT_EQ(station.beaconsLogged(), static_cast<int>(sent.size()));
    EXPECT_EQ(framesOf(folders.kissLog()), sent);
    EXPECT_EQ(folders.jsonLog(), jsonOfKissLog(folders.kissLog()));
    EXPECT_TRUE(station.err().contains(QStringLiteral("; next attempt in 1 s\n")))
        << station.err().toStdString();

    station.signal(SIGINT);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0);
}

// logrotate renames the logs, then sends SIGHUP: later beacons go to new files of the day's
// names, and no beacon or line is lost or split.
TEST(StationProcess, SighupAfterRenamingTheLogsStartsNewFiles) {
    StationFolders folders;
    const QString source = writeSourceLog(folders.dir, 400);
    Replay replay(0, source, {QStringLiteral("--interval"), QStringLiteral("0.05")});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0);
    folders.writeConf(port, "JSON_LOG=YES\n");
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(5)) << station.err().toStdString();

    QDir logs(folders.logs);
    const QStringList current = logs.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(current.size(), 2) << current.join(' ').toStdString();
    for (const QString& name : current) {
        ASSERT_TRUE(logs.rename(name, name + QStringLiteral(".1")));
    }
    station.signal(SIGHUP);
    ASSERT_TRUE(station.waitForText(QStringLiteral("reopening the log files")));
    const int atSighup = station.beaconsLogged();
    ASSERT_TRUE(station.waitForBeacons(atSighup + 5));
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    ASSERT_EQ(station.exitCode(), 0);
    const int total = station.beaconsLogged();

    const std::string oldKiss = stationtest::filesEndingIn(folders.logs, QStringLiteral(".kss.1"));
    const std::string oldJson =
        stationtest::filesEndingIn(folders.logs, QStringLiteral(".jsonl.1"));
    const std::string newKiss = folders.kissLog();
    const std::string newJson = folders.jsonLog();
    EXPECT_FALSE(newKiss.empty());
    EXPECT_FALSE(newJson.empty());
    EXPECT_GE(framesOf(oldKiss).size(), 5u);
    const std::vector<std::string> sourceFrames = framesOf(stationtest::fileBytes(source));
    ASSERT_LE(total, static_cast<int>(sourceFrames.size()));
    EXPECT_EQ(framesOf(oldKiss + newKiss),
              std::vector<std::string>(sourceFrames.begin(), sourceFrames.begin() + total));
    EXPECT_TRUE(endsWholeLines(oldJson));
    EXPECT_EQ(oldJson + newJson, jsonOfKissLog(oldKiss + newKiss));
}

// A log folder that cannot be written never stops reception: the station says why once, the
// beacons wait, and they are written in order once the folder works again, or, when the
// station is stopped before that, kept in the state folder.
TEST(StationProcess, ALogFolderThatFailsLosesNoBeacon) {
    for (const bool repaired : {true, false}) {
        SCOPED_TRACE(repaired ? "repaired" : "stopped while failing");
        StationFolders folders;
        const QString source = writeSourceLog(folders.dir, 300);
        Replay replay(0, source, {QStringLiteral("--interval"), QStringLiteral("0.05")});
        const int port = replay.waitUntilListening();
        ASSERT_NE(port, 0);
        folders.writeConf(port, "JSON_LOG=YES\n");
        stationtest::writeText(folders.logs, "a regular file where the log folder belongs");

        StationProcess station(folders);
        ASSERT_TRUE(station.waitForText(QStringLiteral("waits for the log (3 waiting)")))
            << station.err().toStdString();
        EXPECT_EQ(station.errLinesWith(QStringLiteral("cannot create the log folder ") +
                                       folders.logs + QStringLiteral(": Not a directory")),
                  1);
        EXPECT_EQ(station.errLinesWith(QStringLiteral("cannot write the KISS log")), 1);
        EXPECT_EQ(station.errLinesWith(QStringLiteral("cannot write the JSON log")), 1);
        if (repaired) {
            ASSERT_TRUE(QFile::remove(folders.logs));
            ASSERT_TRUE(QDir().mkdir(folders.logs));
            ASSERT_TRUE(station.waitForText(QStringLiteral("the KISS log is written again")))
                << station.err().toStdString();
            ASSERT_TRUE(station.waitForText(QStringLiteral("the JSON log is written again")));
            const int atRepair = station.beaconsLogged();
            ASSERT_TRUE(station.waitForBeacons(atRepair + 3));
        }
        station.signal(SIGTERM);
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_EQ(station.exitCode(), 0);
        const int announced = station.errLinesWith(QStringLiteral(" received "));
        const std::vector<std::string> sourceFrames = framesOf(stationtest::fileBytes(source));
        ASSERT_LE(announced, static_cast<int>(sourceFrames.size()));
        const std::vector<std::string> expected(sourceFrames.begin(),
                                                sourceFrames.begin() + announced);
        if (repaired) {
            EXPECT_EQ(framesOf(folders.kissLog()), expected);
            EXPECT_EQ(folders.jsonLog(), jsonOfKissLog(folders.kissLog()));
        } else {
            const QStringList rescued =
                QDir(folders.state)
                    .entryList({QStringLiteral("unwritten-*_kavetra.kss")}, QDir::Files);
            ASSERT_EQ(rescued.size(), 1) << station.err().toStdString();
            EXPECT_EQ(framesOf(stationtest::fileBytes(QDir(folders.state).filePath(rescued[0]))),
                      expected);
            EXPECT_TRUE(
                station.err().contains(QStringLiteral("beacons that waited for the log are in")));
        }
    }
}

TEST(StationProcess, StatusWithAndWithoutARunningStation) {
    StationFolders folders;
    const auto status = [&folders] {
        stationtest::Process asked(
            QStringLiteral(KAVETRA_STATION_PATH),
            {QStringLiteral("--status"), QStringLiteral("--state-dir"), folders.state});
        EXPECT_TRUE(asked.waitForEnd());
        return std::make_pair(asked.exitCode(), asked.out());
    };
    // No state folder at all, then a process id file left by a killed station.
    EXPECT_EQ(status().first, 3);
    EXPECT_TRUE(status().second.contains(QStringLiteral("no station runs\n")));

    // The replay waits while no client is connected: the killed station takes the first
    // beacons, the next one the rest, and then all is quiet.
    const int count = 12;
    const QString source = writeSourceLog(folders.dir, count);
    Replay replay(0, source, {QStringLiteral("--interval"), QStringLiteral("0.05")});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0);
    folders.writeConf(port);
    int killedLogged = 0;
    {
        StationProcess killed(folders);
        ASSERT_TRUE(killed.waitForBeacons(3)) << killed.err().toStdString();
        killed.signal(SIGKILL);
        ASSERT_TRUE(killed.waitForEnd());
        killedLogged = killed.beaconsLogged();
    }
    ASSERT_TRUE(QFileInfo::exists(folders.state + QStringLiteral("/kavetra-station.pid")));
    const auto [staleCode, staleText] = status();
    EXPECT_EQ(staleCode, 3) << staleText.toStdString();
    EXPECT_TRUE(staleText.contains(QStringLiteral("no station runs\n")));

    StationProcess station(folders);
    ASSERT_TRUE(replay.waitForEnd()) << replay.out().toStdString();
    const int logged = static_cast<int>(framesOf(folders.kissLog()).size());
    ASSERT_TRUE(station.waitForBeacons(logged - killedLogged)) << station.err().toStdString();
    // The status file follows within a second or so.
    const std::string last = announcedTimes(station.err()).back();
    QString text;
    ASSERT_TRUE(waitFor([&] {
        const auto [code, shown] = status();
        text = shown;
        return code == 0 && shown.contains(QString::fromStdString("last beacon: " + last));
    })) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("station runs, process %1, started ").arg(station.pid())));
    EXPECT_TRUE(text.contains(QStringLiteral("forwarding queues: none\n")));
    // Today's count goes on from the killed run (unless the day changed meanwhile). The killed
    // station may have logged a beacon more than it had said, or saved its count a little
    // before it was killed; the newest station counts from its start.
    const QRegularExpressionMatch today =
        QRegularExpression(QStringLiteral("beacons today: (\\d+)\n")).match(text);
    ASSERT_TRUE(today.hasMatch());
    if (last.substr(0, 10) == announcedTimes(station.err()).front().substr(0, 10)) {
        EXPECT_GE(today.captured(1).toInt(), logged - killedLogged);
        EXPECT_LE(today.captured(1).toInt(), logged);
    }

    // A second station on the same state folder is refused.
    StationProcess second(folders);
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.err().contains(QStringLiteral("another station uses %1 (process %2)")
                                          .arg(folders.state)
                                          .arg(station.pid())))
        << second.err().toStdString();

    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(status().first, 3);
}

struct BadStart {
    const char* name;
    std::string conf;
    // Arguments after --config conf.ini; "STATE" stands for a state folder that cannot be made.
    QStringList arguments;
    int exitCode;
    const char* message;
    // No --log-path, no LOG_PATH and no HOME: no folder for the logs.
    bool homeless = false;
};

TEST(StationProcess, BadInputGetsAMessageAndAnExitStatus) {
    const BadStart cases[] = {
        {"no server",
         "TCP_PORT=8001\n",
         {},
         2,
         "kavetra-station: conf.ini names no TCP_SERVER: nothing to connect to\n"},
        {"no port",
         "TCP_SERVER=localhost\nTCP_PORT=0\n",
         {},
         2,
         "kavetra-station: conf.ini names no TCP_PORT (1 to 65535): nothing to connect to\n"},
        {"neither",
         "# empty\n",
         {},
         2,
         "kavetra-station: conf.ini names no TCP_SERVER and no TCP_PORT: nothing to connect to\n"},
        // A receiver left out unnoticed would look like a quiet satellite: no start. Each bad
        // line is told (the parser's table of reasons is in KissSourceTest).
        {"a bad KISS_SOURCE beside a good server",
         "TCP_SERVER=127.0.0.1\nTCP_PORT=9\nKISS_SOURCE = tcp://10.0.0.5 name=roof\n"
         "KISS_SOURCE = serial:///dev/ttyUSB0?baud=9601\n",
         {},
         2,
         "conf.ini line 3: KISS_SOURCE \"tcp://10.0.0.5 name=roof\": no port: give "
         "tcp://HOST:PORT\nkavetra-station: "},
        {"the second bad KISS_SOURCE told too",
         "KISS_SOURCE = tcp://10.0.0.5:8001 name=roof\nKISS_SOURCE = "
         "serial:///dev/ttyUSB0?baud=9601\n",
         {},
         2,
         "conf.ini line 2: KISS_SOURCE \"serial:///dev/ttyUSB0?baud=9601\": the speed \"9601\" "
         "is none a serial port takes"},
        {"a bad --kiss-source",
         "",
         {QStringLiteral("--kiss-source"), QStringLiteral("tcp://127.0.0.1:8001 nam=x")},
         2,
         "kavetra-station: --kiss-source 'tcp://127.0.0.1:8001 nam=x': unknown option \"nam=x\" "
         "(only name=NAME follows)\n"},
        {"state folder",
         "TCP_SERVER=127.0.0.1\nTCP_PORT=9\n",
         {"STATE"},
         1,
         "/state: Not a directory\n"},
        {"unknown option",
         "",
         {QStringLiteral("--loud")},
         2,
         "kavetra-station: unknown option '--loud'\n"},
        {"no log folder",
         "TCP_SERVER=127.0.0.1\nTCP_PORT=9\n",
         {},
         1,
         "kavetra-station: no log folder: give --log-path or LOG_PATH, or set HOME\n",
         true},
    };
    for (const BadStart& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString conf = dir.filePath(QStringLiteral("conf.ini"));
        stationtest::writeText(conf, c.conf);
        // A regular file where a folder has to be.
        stationtest::writeText(dir.filePath(QStringLiteral("file")), "x");
        QStringList arguments{QStringLiteral("--config"), conf, QStringLiteral("--state-dir"),
                              dir.filePath(QStringLiteral("state"))};
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (c.homeless) {
            for (const char* name : {"HOME", "XDG_STATE_HOME", "STATE_DIRECTORY"}) {
                environment.remove(QString::fromLatin1(name));
            }
        } else {
            arguments << QStringLiteral("--log-path") << dir.filePath(QStringLiteral("logs"));
        }
        for (const QString& argument : c.arguments) {
            arguments << (argument == QStringLiteral("STATE")
                              ? QStringList{QStringLiteral("--state-dir"),
                                            dir.filePath(QStringLiteral("file/state"))}
                              : QStringList{argument});
        }
        stationtest::Process station(QStringLiteral(KAVETRA_STATION_PATH), arguments, environment);
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_EQ(station.exitCode(), c.exitCode);
        EXPECT_TRUE(station.err().contains(QString::fromUtf8(c.message)))
            << station.err().toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("logs"))));
    }
}

// Under systemd every line carries its priority for journalctl -p, and not the program's name
// (the journal puts "kavetra-station[pid]: " before it); on a terminal the name.
TEST(StationProcess, JournalLinesCarryTheirPriority) {
    StationFolders folders;
    folders.writeConf("TCP_SERVER=127.0.0.1\nTCP_PORT=" +
                      std::to_string(stationtest::freeTcpPort()) + "\nTCP_RECONNECT=1\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("8:12345"));
    StationProcess station(folders, {}, environment);
    ASSERT_TRUE(station.waitForText(QStringLiteral("next attempt in 2 s")))
        << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    const QStringList lines = station.err().split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("<6>started"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("<4>cannot connect to 127.0.0.1:")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("; next attempt in 1 s")));
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("<")) && line[2] == QLatin1Char('>') &&
                    !line.contains(QStringLiteral("kavetra-station:")))
            << line.toStdString();
    }
}

TEST(StationProcess, VersionAndHelp) {
    stationtest::Process version(QStringLiteral(KAVETRA_STATION_PATH),
                                 {QStringLiteral("--version")});
    ASSERT_TRUE(version.waitForEnd());
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_EQ(version.out(), QStringLiteral("kavetra-station " KAVETRA_PROJECT_VERSION "\n"));
    stationtest::Process help(QStringLiteral(KAVETRA_STATION_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForEnd());
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.out().startsWith(QStringLiteral("Usage: kavetra-station [--config PATH]")));
    // The forwarding keys are named, so an operator finds them without the README.
    for (const char* key :
         {"SIDS_URL", "CALLSIGN", "LATITUDE", "LONGITUDE", "NORAD_ID", "INFLUX_URL", "INFLUX_TOKEN",
          "TLS_CA_FILE", "MQTT_URL", "MQTT_USER", "MQTT_PASSWORD", "MQTT_TOPIC",
          "MQTT_HOMEASSISTANT", "MQTT_HOMEASSISTANT_PREFIX"}) {
        EXPECT_TRUE(help.out().contains(QLatin1String(key))) << key;
    }
}

// The unit that cmake --install puts under lib/systemd/system passes systemd's own check.
TEST(StationUnit, InstalledUnitPassesSystemdAnalyzeVerify) {
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    QTemporaryDir prefix;
    stationtest::Process install(
        QStringLiteral(KAVETRA_CMAKE_COMMAND),
        {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefix.path(), QStringLiteral("-P"),
         QStringLiteral(KAVETRA_BINARY_DIR "/src/apps/station/cmake_install.cmake")});
    ASSERT_TRUE(install.waitForEnd());
    ASSERT_EQ(install.exitCode(), 0) << install.err().toStdString();
    const QString unit =
        prefix.filePath(QStringLiteral("lib/systemd/system/kavetra-station.service"));
    const std::string text = stationtest::fileBytes(unit);
    ASSERT_FALSE(text.empty());
    const std::string program =
        prefix.filePath(QStringLiteral("bin/kavetra-station")).toStdString();
    EXPECT_NE(text.find("\nExecStart=" + program + " "), std::string::npos) << text;
    EXPECT_NE(text.find(" --log-path /var/lib/kavetra"), std::string::npos);
    for (const char* line : {"\nRestart=always\n", "\nStateDirectory=kavetra\n", "\nUser=kavetra\n",
                             "\nType=notify\n", "\nWatchdogSec=60\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    // The man page the unit names is installed under the test's prefix, where man does not look.
    stationtest::Process verify(analyze,
                                {QStringLiteral("verify"), QStringLiteral("--man=no"), unit});
    ASSERT_TRUE(verify.waitForEnd(60000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.err().toStdString();
    // It reports a bad setting without failing: nothing may be reported about our unit.
    EXPECT_FALSE(verify.err().contains(QStringLiteral("kavetra-station.service")))
        << verify.err().toStdString();
}

} // namespace
} // namespace kavetra
