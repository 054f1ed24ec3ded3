// kavetra-station under the faults users meet: a log folder removed under it, a full state
// folder, kill -9 at random moments, peers that answer strangely, frames that are no beacons,
// a restart that sees the same frame again. Every beacon the daily KISS log holds ends up in the
// JSON log and at every peer.

#include "core/export/JsonLines.h"
#include "core/export/JsonLinesLog.h"
#include "core/forward/ForwardQueue.h"
#include "core/kiss/KissLogWriter.h"
#include "core/kiss/LiveBeaconStream.h"
#include "core/readers/KissLogReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/Conversions.h"
#include "core/telemetry/DailyLogNames.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/RecordStore.h"
#include "support/ForwardTestPeer.h"
#include "support/InfluxServer.h"
#include "support/StationRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kavetra {
namespace {

using test::formField;

using stationtest::Replay;
using stationtest::StationFolders;
using stationtest::StationProcess;
using stationtest::waitFor;
using test::HttpPeer;

// The JSON lines of a KISS log as kavetra-decode --json writes them, without the record numbers
// (the station numbers its beacons since it started).
std::string unnumbered(const std::string& jsonLines) {
    static const QRegularExpression number(QStringLiteral("\"record\":\\d+,"));
    return QString::fromStdString(jsonLines).remove(number).toStdString();
}

std::string jsonOfKissLog(const std::string& log) {
    auto store = std::make_unique<RecordStore>();
    std::string receiveTime;
    DiagnosticLog diagnostics(0);
    ReadingContext context{*store, receiveTime, diagnostics};
    readKissLog(log, context);
    return unnumbered(jsonLines(*store));
}

// The frames (after the command byte) of the beacons of a KISS log, as upper-case hex.
std::vector<std::string> hexFrames(const std::string& log) {
    std::vector<std::string> frames;
    for (const std::string& received : beaconFramesOfLog(log)) {
        frames.push_back(
            QByteArray::fromStdString(liveFrameOf(received)).toHex().toUpper().toStdString());
    }
    return frames;
}

// How many times each frame reached the SatNOGS peer.
std::map<std::string, int> satnogsFrames(const HttpPeer& peer) {
    std::map<std::string, int> frames;
    for (const HttpPeer::Request& request : peer.accepted()) {
        ++frames[formField(request.body, "frame")];
    }
    return frames;
}

// The point times of the InfluxDB peer's accepted lines, with how often each came.
std::map<std::string, int> influxTimes(const HttpPeer& peer) {
    std::map<std::string, int> times;
    for (const HttpPeer::Request& request : peer.accepted()) {
        for (const QByteArray& line : request.body.split('\n')) {
            if (!line.isEmpty()) {
                ++times[line.mid(line.lastIndexOf(' ') + 1).toStdString()];
            }
        }
    }
    return times;
}

bool holdsAll(const std::map<std::string, int>& arrived, const std::vector<std::string>& wanted) {
    return std::ranges::all_of(
        wanted, [&arrived](const std::string& key) { return arrived.contains(key); });
}

QString writeSource(const StationFolders& folders, const std::string& bytes) {
    const QString path = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(path, bytes);
    return path;
}

std::string satnogsKeys(const HttpPeer& peer) {
    return "SIDS_URL = " + peer.url(QStringLiteral("/api/telemetry/")).toStdString() +
           "\r\nCALLSIGN = DL0ABC\r\nLATITUDE = 49.73145\r\nLONGITUDE = 8.95564\r\n";
}

std::string influxKeys(const HttpPeer& peer) {
    return "INFLUX_URL = " + peer.url(QStringLiteral("/write?db=kavetra")).toStdString() + "\r\n";
}

HttpPeer::Script answering(int status) {
    return [status](int, const HttpPeer::Request&) { return HttpPeer::answer(status); };
}

// A frame whose KISS command is no data frame is no beacon: not logged, not in the JSON log,
// not forwarded; the station counts it.
TEST(StationFaults, FramesThatAreNoDataFramesAreNoBeacons) {
    StationFolders folders;
    const unsigned char commands[] = {0x00, 0x01, 0x10, 0x06, 0x0A, 0xFF, 0x20, 0x00};
    std::string source;
    std::string dataFrames;
    for (int i = 0; i < 8; ++i) {
        const std::string frame = synthetic::beaconFrame(synthetic::payload(i), commands[i]);
        source += frame;
        if ((commands[i] & 0x0F) == 0) {
            dataFrames += frame;
        }
    }
    HttpPeer satnogs(answering(201));
    Replay replay(0, writeSource(folders, source),
                  {QStringLiteral("--interval"), QStringLiteral("0.02")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, "JSON_LOG = YES\r\n" + satnogsKeys(satnogs));
    StationProcess station(folders);
    ASSERT_TRUE(replay.waitForEnd());
    ASSERT_TRUE(station.waitForText(QStringLiteral("disconnected from")));
    EXPECT_TRUE(waitFor([&] { return satnogs.accepted().size() >= 4; }));
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.beaconsLogged(), 4);
    EXPECT_EQ(hexFrames(folders.kissLog()), hexFrames(dataFrames));
    EXPECT_EQ(unnumbered(folders.jsonLog()), jsonOfKissLog(folders.kissLog()));
    std::vector<std::string> posted;
    for (const auto& [frame, count] : satnogsFrames(satnogs)) {
        posted.insert(posted.end(), static_cast<size_t>(count), frame);
    }
    std::vector<std::string> expected = hexFrames(dataFrames);
    std::ranges::sort(expected);
    EXPECT_EQ(posted, expected);
    EXPECT_TRUE(station.err().contains(QStringLiteral("stopped after 4 beacons (4 frames not "
                                                      "beacons)")))
        << station.err().toStdString();
}

// A conf.ini that names addresses with passwords and tokens: no message shows them. An
// InfluxDB address without a database is told at start.
TEST(StationFaults, NoMessageShowsAnAddressPasswordOrQuery) {
    StationFolders folders;
    folders.writeConf(stationtest::freeTcpPort(), "SIDS_URL = ftp://u:topsecret77@x/?k=qs88\r\n"
                                                  "INFLUX_URL = http://admin:pw55word@127.0.0.1:" +
                                                      std::to_string(stationtest::freeTcpPort()) +
                                                      "/write?u=admin&p=pw55word\r\n");
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForText(QStringLiteral("cannot connect to")))
        << station.err().toStdString();
    ASSERT_TRUE(station.waitForText(QStringLiteral("InfluxDB")));
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    const QString err = station.err();
    for (const char* secret : {"topsecret77", "qs88", "pw55word"}) {
        EXPECT_FALSE(err.contains(QLatin1String(secret))) << secret << "\n" << err.toStdString();
    }
    EXPECT_TRUE(err.contains(QStringLiteral("SIDS_URL \"ftp://u@x/?...\" is no http:// or "
                                            "https:// address")))
        << err.toStdString();
    EXPECT_EQ(station.errLinesWith(QStringLiteral("INFLUX_URL names no database (db=")), 1)
        << err.toStdString();
}

// Both targets named with a password, a token and a query, on ports where nothing listens: a
// beacon arrives, every delivery fails, and neither the station's lines (its journal under
// systemd), nor --status, nor a file it writes shows a secret. The user name may be shown.
TEST(StationFaults, NoDeliveryFailureShowsAnAddressPasswordOrQuery) {
    StationFolders folders;
    const std::string closedSatnogs = std::to_string(stationtest::freeTcpPort());
    const std::string closedInflux = std::to_string(stationtest::freeTcpPort());
    Replay replay(0, writeSource(folders, synthetic::kissLog(3)),
                  {QStringLiteral("--interval"), QStringLiteral("0.05")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, "SIDS_URL = http://sids:topsecret77@127.0.0.1:" + closedSatnogs +
                                "/api/telemetry/?token=qs88tok\r\n"
                                "CALLSIGN = DL0ABC\r\nLATITUDE = 49.7\r\nLONGITUDE = 8.9\r\n"
                                "INFLUX_URL = http://admin:pw55word@127.0.0.1:" +
                                closedInflux +
                                "/write?db=kavetra&u=admin&p=pw55word\r\n"
                                "INFLUX_TOKEN = tk66secret\r\nJSON_LOG = YES\r\n");
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(3)) << station.err().toStdString();
    // Both failures told: the secrets had their chance to show.
    ASSERT_TRUE(station.waitForText(QStringLiteral("SatNOGS DB cannot be reached (")))
        << station.err().toStdString();
    ASSERT_TRUE(station.waitForText(QStringLiteral("InfluxDB cannot be reached (")))
        << station.err().toStdString();
    stationtest::Process status(
        QStringLiteral(KAVETRA_STATION_PATH),
        {QStringLiteral("--status"), QStringLiteral("--state-dir"), folders.state});
    ASSERT_TRUE(status.waitForEnd());
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    std::vector<std::pair<std::string, std::string>> told = {
        {"standard error", station.err().toStdString()},
        {"--status", status.out().toStdString() + status.err().toStdString()},
    };
    for (const QString& folder : {folders.state, folders.logs}) {
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            told.emplace_back(name.toStdString(),
                              stationtest::fileBytes(QDir(folder).filePath(name)));
        }
    }
    EXPECT_GE(told.size(), 4u);
    for (const auto& [where, text] : told) {
        for (const char* secret : {"topsecret77", "qs88tok", "pw55word", "tk66secret"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << where << ":\n"
                                                            << text;
        }
    }
}

// The samples of /metrics that a station with faults sets: the KISS server goes away and comes
// back once, the SatNOGS DB refuses two beacons for good and takes the rest, InfluxDB takes
// all. Each family says what happened, under its own target, and the process figures are the
// station's own.
TEST(StationFaults, MetricsCountEachReconnectAndWhatEachPeerTookOrRefused) {
    StationFolders folders;
    HttpPeer satnogs(
        [](int n, const HttpPeer::Request&) { return HttpPeer::answer(n <= 2 ? 400 : 201); });
    HttpPeer influx(answering(204));
    const int kissPort = stationtest::freeTcpPort();
    const int httpPort = stationtest::freeTcpPort();
    folders.writeConf(kissPort,
                      "TCP_RECONNECT = 1\r\nHTTP_LISTEN = 127.0.0.1:" + std::to_string(httpPort) +
                          "\r\n" + satnogsKeys(satnogs) + influxKeys(influx));
    const auto started = std::chrono::system_clock::now();
    // Two connections of five beacons each, none a repeat of another.
    std::unique_ptr<StationProcess> station;
    for (int connection = 0; connection < 2; ++connection) {
        std::string beacons;
        for (int i = 0; i < 5; ++i) {
            beacons += synthetic::beaconFrame(synthetic::payload(connection * 5 + i));
        }
        const QString source = folders.dir.filePath(QStringLiteral("source%1.kss").arg(connection));
        stationtest::writeText(source, beacons);
        Replay replay(kissPort, source, {QStringLiteral("--interval"), QStringLiteral("0.02")});
        ASSERT_EQ(replay.waitUntilListening(), kissPort) << replay.err().toStdString();
        if (!station) {
            station = std::make_unique<StationProcess>(folders);
        }
        ASSERT_TRUE(replay.waitForEnd());
        ASSERT_TRUE(station->waitForText(QStringLiteral("disconnected from"), connection + 1))
            << station->err().toStdString();
    }
    ASSERT_EQ(station->beaconsLogged(), 10);
    EXPECT_TRUE(waitFor([&] {
        return satnogs.requests().size() >= 10 && influxTimes(influx).size() >= 10;
    })) << station->err().toStdString();

    QNetworkAccessManager network;
    const QString url = QStringLiteral("http://127.0.0.1:%1/metrics").arg(httpPort);
    const std::map<std::string, double> expected = {
        {"kavetra_beacons_received_total", 10},
        {"kavetra_kiss_connected", 0},
        {"kavetra_kiss_reconnects_total", 1},
        {"kavetra_forward_queue_length{target=\"satnogs\"}", 0},
        {"kavetra_forward_queue_length{target=\"influxdb\"}", 0},
        {"kavetra_forward_delivered_total{target=\"satnogs\"}", 8},
        {"kavetra_forward_rejected_total{target=\"satnogs\"}", 2},
        {"kavetra_forward_delivered_total{target=\"influxdb\"}", 10},
        {"kavetra_forward_rejected_total{target=\"influxdb\"}", 0},
    };
    // "name{labels} value" lines; the newest snapshot may lag the peers' answers a little.
    std::map<std::string, double> samples;
    const auto read = [&] {
        samples.clear();
        const std::string body = test::call(network, url).body.toStdString();
        std::istringstream lines(body);
        for (std::string line; std::getline(lines, line);) {
            const size_t blank = line.rfind(' ');
            if (!line.starts_with('#') && blank != std::string::npos) {
                samples[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
            }
        }
        return std::ranges::all_of(expected, [&](const auto& sample) {
            return samples.contains(sample.first) && samples[sample.first] == sample.second;
        });
    };
    EXPECT_TRUE(waitFor(read, 10000));
    for (const auto& [series, value] : expected) {
        EXPECT_EQ(samples.contains(series) ? samples[series] : -1, value) << series;
    }

    // The process figures against what the system says of the station's process.
    const std::string status =
        stationtest::fileBytes(QStringLiteral("/proc/%1/status").arg(station->pid()));
    const size_t at = status.find("VmRSS:");
    ASSERT_NE(at, std::string::npos) << status;
    const double rss = std::stod(status.substr(at + 6)) * 1024;
    EXPECT_GT(samples["process_resident_memory_bytes"], rss / 2);
    EXPECT_LT(samples["process_resident_memory_bytes"], rss * 2);
    const double startedSeconds = std::chrono::duration<double>(started.time_since_epoch()).count();
    EXPECT_GT(samples["process_start_time_seconds"], startedSeconds - 2);
    EXPECT_LT(samples["process_start_time_seconds"], startedSeconds + 30);
    EXPECT_GT(samples["process_cpu_seconds_total"], 0);
    EXPECT_LT(samples["process_cpu_seconds_total"],
              std::chrono::duration<double>(std::chrono::system_clock::now() - started).count() *
                  4);
    station->signal(SIGTERM);
    ASSERT_TRUE(station->waitForEnd());
}

// The README's forwarding trial: kavetra-replay --synthetic plays beacons that are each new,
// so every one is forwarded (a looped log would stop at its own length after the duplicate
// rule).
TEST(StationFaults, MadeUpBeaconsOfTheReplayAreEachForwarded) {
    StationFolders folders;
    HttpPeer satnogs(answering(201));
    Replay replay(0, {QStringLiteral("--synthetic"), QStringLiteral("30"),
                      QStringLiteral("--interval"), QStringLiteral("0.01")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0) << replay.err().toStdString();
    folders.writeConf(port, satnogsKeys(satnogs));
    StationProcess station(folders);
    ASSERT_TRUE(replay.waitForEnd());
    EXPECT_TRUE(waitFor([&] { return satnogs.accepted().size() >= 30; }))
        << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(satnogsFrames(satnogs).size(), 30u);
    EXPECT_EQ(station.errLinesWith(QStringLiteral("forwarded once")), 0);
}

// A conf.ini that is there but cannot be read ends the station with the system's reason; no
// conf.ini at all names the places looked in.
TEST(StationFaults, AConfIniThatCannotBeReadOrIsNowhereIsToldPlainly) {
    QTemporaryDir dir;
    const QString folderConf = dir.filePath(QStringLiteral("conf.ini"));
    ASSERT_TRUE(QDir().mkdir(folderConf));
    const QString xdg = dir.filePath(QStringLiteral("xdg"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg);
    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
        QString message;
    } cases[] = {
        {"a folder named as conf.ini",
         {QStringLiteral("--config"), folderConf},
         1,
         QStringLiteral("kavetra-station: cannot read conf.ini %1: Is a directory\n")
             .arg(folderConf)},
        {"none anywhere",
         {},
         2,
         QStringLiteral("kavetra-station: no conf.ini found (looked for %1, %2): nothing to "
                        "connect to; it needs TCP_SERVER and TCP_PORT or a KISS_SOURCE\n")
             .arg(QFileInfo(QStringLiteral(KAVETRA_STATION_PATH)).absolutePath() +
                      QStringLiteral("/conf.ini"),
                  xdg + QStringLiteral("/kavetra/conf.ini"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stationtest::Process station(
            QStringLiteral(KAVETRA_STATION_PATH),
            c.arguments +
                QStringList{QStringLiteral("--log-path"), dir.filePath(QStringLiteral("logs")),
                            QStringLiteral("--state-dir"), dir.filePath(QStringLiteral("state"))},
            environment);
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_EQ(station.exitCode(), c.exitCode);
        EXPECT_EQ(station.err(), c.message);
    }
}

// The log folder is removed under the running station (rm -rf) and made again 2 s later, or
// never: the JSON log follows the KISS log, line for beacon, in order; at a stop what waits is
// kept in the state folder, the KISS frames and their JSON lines side by side.
TEST(StationFaults, TheJsonLogFollowsTheKissLogThroughARemovedFolder) {
    for (const bool madeAgain : {true, false}) {
        SCOPED_TRACE(madeAgain ? "made again" : "stopped while missing");
        StationFolders folders;
        // The folder's parent goes with it (a disk unmounted), so that the station cannot make
        // the folder again itself.
        const QString disk = folders.dir.filePath(QStringLiteral("disk"));
        folders.logs = disk + QStringLiteral("/logs");
        Replay replay(0, writeSource(folders, synthetic::kissLog(400)),
                      {QStringLiteral("--interval"), QStringLiteral("0.05")});
        const int port = replay.waitUntilListening();
        ASSERT_GT(port, 0);
        folders.writeConf(port, "JSON_LOG = YES\r\n");
        StationProcess station(folders);
        ASSERT_TRUE(station.waitForBeacons(10)) << station.err().toStdString();
        ASSERT_TRUE(QDir(disk).removeRecursively());
        ASSERT_TRUE(station.waitForText(QStringLiteral("cannot write the JSON log")))
            << station.err().toStdString();
        waitFor([] { return false; }, 2000);
        if (madeAgain) {
            ASSERT_TRUE(QDir().mkpath(folders.logs));
            ASSERT_TRUE(station.waitForText(QStringLiteral("the JSON log is written again")))
                << station.err().toStdString();
            const int atRepair = station.beaconsLogged();
            ASSERT_TRUE(station.waitForBeacons(atRepair + 10));
        }
        station.signal(SIGTERM);
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_EQ(station.errLinesWith(QStringLiteral("cannot write the JSON log")), 1);
        EXPECT_EQ(station.errLinesWith(QStringLiteral("cannot write the KISS log")), 1);
        std::string kiss;
        std::string json;
        if (madeAgain) {
            kiss = folders.kissLog();
            json = folders.jsonLog();
        } else {
            kiss = stationtest::filesEndingIn(folders.state, QStringLiteral("_kavetra.kss"));
            json = stationtest::filesEndingIn(folders.state, QStringLiteral("_kavetra.jsonl"));
            EXPECT_TRUE(station.err().contains(QStringLiteral("JSON lines that waited for the "
                                                              "log are in")))
                << station.err().toStdString();
        }
        EXPECT_GE(hexFrames(kiss).size(), 20u);
        EXPECT_EQ(unnumbered(json), jsonOfKissLog(kiss));
    }
}

// The JSON log alone fails (its day's file is a folder; the KISS log beside it is fine), then
// works again while beacons keep coming: the lines that waited are written before the next
// beacon's, at that beacon and not at a retry 10 s later, into the one day's file, in the
// order received.
TEST(StationFaults, AfterAFailureOfTheJsonLogAloneItsLinesAreInReceiveOrder) {
    StationFolders folders;
    ASSERT_TRUE(QDir().mkpath(folders.logs));
    // Today's and, for a test over midnight, tomorrow's name.
    const auto now = std::chrono::system_clock::now();
    QStringList blocked;
    for (const auto day : {now, now + std::chrono::hours(24)}) {
        blocked << QDir(folders.logs).filePath(QString::fromStdString(dailyJsonLogName(day)));
        ASSERT_TRUE(QDir().mkdir(blocked.back()));
    }
    Replay replay(0, writeSource(folders, synthetic::kissLog(300)),
                  {QStringLiteral("--interval"), QStringLiteral("0.05")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, "JSON_LOG = YES\r\n");
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForText(QStringLiteral("cannot write the JSON log")))
        << station.err().toStdString();
    ASSERT_TRUE(station.waitForBeacons(20)) << station.err().toStdString();
    for (const QString& folder : blocked) {
        ASSERT_TRUE(QDir().rmdir(folder));
    }
    QElapsedTimer sinceRepair;
    sinceRepair.start();
    ASSERT_TRUE(station.waitForText(QStringLiteral("the JSON log is written again")))
        << station.err().toStdString();
    // With the next beacon (one every 50 ms), not the retry's timer.
    EXPECT_LT(sinceRepair.elapsed(), 5000);
    const int atRepair = station.beaconsLogged();
    ASSERT_TRUE(station.waitForBeacons(atRepair + 10));
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.errLinesWith(QStringLiteral("cannot write the JSON log")), 1);
    EXPECT_EQ(station.errLinesWith(QStringLiteral("cannot write the KISS log")), 0);
    // One JSON log a day, as many as KISS logs.
    EXPECT_EQ(QDir(folders.logs).entryList({QStringLiteral("*.jsonl")}, QDir::Files).size(),
              QDir(folders.logs).entryList({QStringLiteral("*.kss")}, QDir::Files).size());
    const std::string json = folders.jsonLog();
    EXPECT_EQ(unnumbered(json), jsonOfKissLog(folders.kissLog()));
    // The station's own numbers, 1 up, line after line.
    std::istringstream lines(json);
    int expected = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(nlohmann::json::parse(line).value("record", 0), ++expected);
    }
    EXPECT_EQ(expected, station.beaconsLogged());
}

// 100,100 beacons while the log folder cannot be made: the waiting list holds 100,000 and the
// oldest 100 go; that is said with the number when it begins and at the end.
TEST(StationFaults, BeaconsDroppedFromTheWaitingListAreToldWithTheirNumber) {
    StationFolders folders;
    const int count = 100100;
    const QString source = writeSource(folders, synthetic::kissLog(count));
    Replay replay(0, source, {QStringLiteral("--fast")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, "JSON_LOG = YES\r\n");
    stationtest::writeText(folders.logs, "a regular file where the log folder belongs");
    StationProcess station(folders, {QStringLiteral("--quiet")});
    ASSERT_TRUE(replay.waitForEnd(300000));
    ASSERT_TRUE(station.waitForText(QStringLiteral("disconnected from"), 1, 300000))
        << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd(120000));
    const QString err = station.err();
    // The first drop is told once, with the number of that read's beacons that went.
    static const QRegularExpression firstDrop(
        QStringLiteral(": \\d+ beacons? dropped from the waiting list \\(\\d+ wait, the most it "
                       "holds\\); the oldest keep going while the failure lasts\n"));
    EXPECT_EQ(err.count(firstDrop), 1) << err.toStdString();
    EXPECT_EQ(station.errLinesWith(QStringLiteral(": 100 beacons dropped from the waiting list\n")),
              1)
        << err.toStdString();
    EXPECT_EQ(station.errLinesWith(QStringLiteral(": 100 JSON lines dropped from the waiting "
                                                  "list\n")),
              1)
        << err.toStdString();
    // The newest 100,000 are kept, in order.
    const std::vector<std::string> kept =
        hexFrames(stationtest::filesEndingIn(folders.state, QStringLiteral("_kavetra.kss")));
    const std::vector<std::string> sent = hexFrames(stationtest::fileBytes(source));
    ASSERT_EQ(kept.size(), 100000u);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), sent.begin() + 100));
}

// The state folder on a tmpfs of its own, where the kernel lets us make one: in a user and mount
// namespace of the station's own (unshare -Urm; no root needed), or mounted here by root. The
// test reaches it through /proc/PID/root. Empty when neither works.
struct PrivateTmpfs {
    std::optional<stationtest::Launcher> launcher; // the station must be started through it
    bool mountedHere = false;
    QString why;
};

PrivateTmpfs privateTmpfs(const QString& folder) {
    PrivateTmpfs tmpfs;
    const QString mountIt = QStringLiteral("mount -t tmpfs -o size=2m tmpfs \"$0\"");
    stationtest::Process probe(
        QStringLiteral("unshare"),
        {QStringLiteral("-Urm"), QStringLiteral("sh"), QStringLiteral("-c"), mountIt, folder});
    if (probe.waitForEnd() && probe.process().error() == QProcess::UnknownError &&
        probe.exitedNormally() && probe.exitCode() == 0) {
        tmpfs.launcher = stationtest::Launcher{
            QStringLiteral("unshare"),
            {QStringLiteral("-Urm"), QStringLiteral("sh"), QStringLiteral("-c"),
             mountIt + QStringLiteral(" && exec \"$@\""), folder}};
        return tmpfs;
    }
    tmpfs.why = QStringLiteral("unshare -Urm: ") + probe.err().trimmed();
    if (::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, "size=2m") == 0) {
        tmpfs.mountedHere = true;
    } else {
        tmpfs.why += QStringLiteral("; mount: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    return tmpfs;
}

// A tmpfs of a few megabytes as the state folder, filled up for some seconds while beacons come
// at 20 a second: the queues fail, that is told once each, the beacons wait, and every beacon
// the log holds reaches both peers once the folder takes files again.
TEST(StationFaults, BeaconsThatCannotBeQueuedWaitAndAreForwardedLater) {
    StationFolders folders;
    ASSERT_TRUE(QDir().mkpath(folders.state));
    const PrivateTmpfs tmpfs = privateTmpfs(folders.state);
    if (!tmpfs.launcher && !tmpfs.mountedHere) {
        GTEST_SKIP() << "no tmpfs of our own here (neither a user namespace nor root): "
                     << tmpfs.why.toStdString();
    }
    struct Unmount {
        QString path;
        ~Unmount() {
            if (!path.isEmpty()) {
                ::umount2(path.toLocal8Bit().constData(), MNT_DETACH);
            }
        }
    } unmount{tmpfs.mountedHere ? folders.state : QString()};
    HttpPeer satnogs(answering(201));
    HttpPeer influx(answering(204));
    Replay replay(0, writeSource(folders, synthetic::kissLog(300)),
                  {QStringLiteral("--interval"), QStringLiteral("0.05")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, satnogsKeys(satnogs) + influxKeys(influx));
    StationProcess station =
        tmpfs.launcher ? StationProcess(*tmpfs.launcher, folders) : StationProcess(folders);
    ASSERT_TRUE(station.waitForBeacons(10)) << station.err().toStdString();

    // Fill the folder to the last byte: the station's tmpfs, seen from here.
    const QString stateSeen =
        tmpfs.launcher ? QStringLiteral("/proc/%1/root%2").arg(station.pid()).arg(folders.state)
                       : folders.state;
    struct statfs seen {};
    ASSERT_EQ(::statfs(stateSeen.toLocal8Bit().constData(), &seen), 0) << std::strerror(errno);
    ASSERT_EQ(seen.f_type, TMPFS_MAGIC);
    ASSERT_LE(static_cast<unsigned long long>(seen.f_blocks) * seen.f_bsize, 2u << 20);
    const std::string filler = (stateSeen + QStringLiteral("/filler")).toStdString();
    {
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    ASSERT_TRUE(station.waitForText(QStringLiteral("cannot write the queue"), 2))
        << station.err().toStdString();
    waitFor([] { return false; }, 3000);
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    ASSERT_TRUE(station.waitForText(QStringLiteral("the queue is written again"), 2))
        << station.err().toStdString();
    ASSERT_TRUE(replay.waitForEnd(60000));
    ASSERT_TRUE(station.waitForText(QStringLiteral("disconnected from")));
    const std::vector<std::string> logged = hexFrames(folders.kissLog());
    EXPECT_EQ(static_cast<int>(logged.size()), station.beaconsLogged());
    EXPECT_TRUE(waitFor([&] {
        return holdsAll(satnogsFrames(satnogs), logged) &&
               influxTimes(influx).size() >= logged.size();
    })) << satnogsFrames(satnogs).size()
        << " frames and " << influxTimes(influx).size() << " points for " << logged.size()
        << " logged beacons";
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.errLinesWith(QStringLiteral("cannot write the queue")), 2);
    EXPECT_EQ(influxTimes(influx).size(), logged.size());
}

// What a kill between the KISS log and the rest leaves behind: beacons in the daily KISS log
// that the JSON log and the queues never took (here two of one millisecond). The next start adds
// them to both and says so; each becomes a point of its own.
TEST(StationFaults, BeaconsOnlyTheKissLogHoldsAreAddedAtStart) {
    StationFolders folders;
    HttpPeer satnogs(answering(201));
    HttpPeer influx(answering(204));
    Replay replay(0, writeSource(folders, synthetic::kissLog(5)),
                  {QStringLiteral("--interval"), QStringLiteral("0.02")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, "JSON_LOG = YES\r\n" + satnogsKeys(satnogs) + influxKeys(influx));
    {
        StationProcess station(folders);
        ASSERT_TRUE(replay.waitForEnd());
        // Everything delivered and acknowledged, so that nothing goes twice.
        const std::filesystem::path state(folders.state.toStdString());
        ASSERT_TRUE(waitFor([&] {
            const auto first = ForwardQueue::peek(state / "satnogs.queue");
            const auto second = ForwardQueue::peek(state / "influxdb.queue");
            return satnogs.accepted().size() >= 5 && first && first->waiting == 0 && second &&
                   second->waiting == 0;
        }));
        station.signal(SIGKILL);
        ASSERT_TRUE(station.waitForEnd());
    }
    const QStringList logs = QDir(folders.logs).entryList({QStringLiteral("*.kss")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const std::string moment = utcClockText() + " UTC";
    {
        std::ofstream log(QDir(folders.logs).filePath(logs[0]).toStdString(), std::ios::app);
        for (const int index : {91, 92}) {
            log << timestampFrame(moment) << synthetic::beaconFrame(synthetic::payload(index));
        }
    }
    StationProcess station(folders);
    const std::vector<std::string> logged = hexFrames(folders.kissLog());
    ASSERT_EQ(logged.size(), 7u);
    EXPECT_TRUE(waitFor([&] {
        return holdsAll(satnogsFrames(satnogs), logged) && influxTimes(influx).size() >= 7;
    })) << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(satnogs.accepted().size(), 7u);
    EXPECT_EQ(influxTimes(influx).size(), 7u);
    EXPECT_EQ(unnumbered(folders.jsonLog()), jsonOfKissLog(folders.kissLog()));
    const QString err = station.err();
    EXPECT_TRUE(err.contains(QStringLiteral("2 beacons of the daily KISS log that the JSON log "
                                            "lacked")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("SatNOGS DB: 2 beacons of the daily KISS log that "
                                            "the queue lacked")))
        << err.toStdString();
}

// 40 kills (SIGKILL) at random moments while beacons come at 20 a second, then a station that
// runs on: every beacon of the daily KISS log is in the JSON log, in order, and at both peers.
TEST(StationFaults, AfterFortyKillsEveryLoggedBeaconIsInTheJsonLogAndAtEachPeer) {
    StationFolders folders;
    HttpPeer satnogs(answering(201));
    HttpPeer influx(answering(204));
    Replay replay(0, writeSource(folders, synthetic::kissLog(3000)),
                  {QStringLiteral("--interval"), QStringLiteral("0.05")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, "JSON_LOG = YES\r\n" + satnogsKeys(satnogs) + influxKeys(influx));
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int kill = 0; kill < 40; ++kill) {
        StationProcess station(folders);
        ASSERT_TRUE(station.waitForBeacons(1)) << station.err().toStdString();
        // Up to about one beacon later: often while the next one is being written.
        waitFor([] { return false; }, std::uniform_int_distribution<int>(0, 60)(random));
        station.signal(SIGKILL);
        ASSERT_TRUE(station.waitForEnd());
    }
    StationProcess station(folders, {QStringLiteral("--quiet")});
    ASSERT_TRUE(station.waitForText(QStringLiteral("connected to")));
    waitFor([] { return false; }, 1000);
    const std::string kiss = folders.kissLog();
    const std::vector<std::string> logged = hexFrames(kiss);
    ASSERT_GE(logged.size(), 40u); // every run took at least one
    EXPECT_TRUE(waitFor(
        [&] {
            return holdsAll(satnogsFrames(satnogs), logged) &&
                   influxTimes(influx).size() >= logged.size();
        },
        120000))
        << satnogsFrames(satnogs).size() << " frames and " << influxTimes(influx).size()
        << " points for " << logged.size() << " logged beacons\n"
        << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    // The JSON log holds a line for every beacon the KISS log held before the last run, and
    // the last run's own.
    const std::string json = unnumbered(folders.jsonLog());
    const std::string expected = jsonOfKissLog(folders.kissLog());
    EXPECT_TRUE(json == expected) << std::ranges::count(json, '\n') << " JSON lines for "
                                  << std::ranges::count(expected, '\n') << " beacons";
}

// 100,000 beacons as fast as loopback carries them, into a real InfluxDB: beacons of one
// millisecond never share a point's time, so InfluxDB keeps a point for every one.
TEST(StationFaults, EveryBeaconIsAPointOfItsOwnInARealInfluxDb) {
    if (test::InfluxServer::program().isEmpty()) {
        GTEST_SKIP() << "influxd is not installed (Debian package influxdb; tools/setup.sh "
                        "installs it)";
    }
    StationFolders folders;
    QNetworkAccessManager network;
    test::InfluxServer influx(folders.dir.path());
    ASSERT_TRUE(influx.waitUntilUp(network)) << "influxd did not answer on /ping";
    ASSERT_EQ(test::call(network, influx.url(QStringLiteral("/query")), "q=CREATE+DATABASE+kavetra")
                  .status,
              200);
    const int count = 100000;
    Replay replay(0, writeSource(folders, synthetic::kissLog(count)), {QStringLiteral("--fast")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(
        port,
        "INFLUX_URL = " + influx.url(QStringLiteral("/write?db=kavetra")).toStdString() + "\r\n");
    StationProcess station(folders, {QStringLiteral("--quiet")});
    ASSERT_TRUE(replay.waitForEnd(300000));
    const QString query =
        influx.url(QStringLiteral("/query?db=kavetra&q=")) +
        QUrl::toPercentEncoding(QStringLiteral("SELECT count(flags) FROM kavetra"));
    long long points = 0;
    const auto allWritten = [&] {
        const auto json =
            nlohmann::json::parse(test::call(network, query).body.toStdString(), nullptr, false);
        if (!json.is_discarded() && json["results"][0].contains("series")) {
            points = json["results"][0]["series"][0]["values"][0][1].get<long long>();
        }
        const auto waiting = ForwardQueue::peek(std::filesystem::path(folders.state.toStdString()) /
                                                "influxdb.queue");
        return waiting && waiting->waiting == 0 && points >= count;
    };
    EXPECT_TRUE(waitFor(allWritten, 300000)) << points << " points";
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(static_cast<int>(hexFrames(folders.kissLog()).size()), count);
    EXPECT_EQ(points, count);
}

// One frame, a restart 1 s later (after SIGTERM or SIGKILL), the same frame again: it is logged
// twice but forwarded once to each target, as within one run.
TEST(StationFaults, TheDuplicateRuleHoldsAcrossARestart) {
    for (const int stopSignal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(stopSignal == SIGTERM ? "SIGTERM" : "SIGKILL");
        StationFolders folders;
        HttpPeer satnogs(answering(201));
        HttpPeer influx(answering(204));
        const QString source = writeSource(folders, synthetic::beaconFrame(synthetic::payload(7)));
        const int port = stationtest::freeTcpPort();
        folders.writeConf(port, satnogsKeys(satnogs) + influxKeys(influx));
        for (int run = 0; run < 2; ++run) {
            Replay replay(port, source, {});
            ASSERT_EQ(replay.waitUntilListening(), port);
            StationProcess station(folders);
            ASSERT_TRUE(station.waitForBeacons(1)) << station.err().toStdString();
            ASSERT_TRUE(replay.waitForEnd());
            waitFor([] { return false; }, 1000);
            station.signal(run == 0 ? stopSignal : SIGTERM);
            ASSERT_TRUE(station.waitForEnd());
            if (run == 1) {
                EXPECT_EQ(station.errLinesWith(QStringLiteral("repeats one of the last 10 "
                                                              "minutes; forwarded once")),
                          1)
                    << station.err().toStdString();
            }
        }
        EXPECT_EQ(hexFrames(folders.kissLog()).size(), 2u);
        EXPECT_EQ(satnogs.accepted().size(), 1u);
        EXPECT_EQ(influx.accepted().size(), 1u);
    }
}

// A queue file or its acknowledgement emptied while the station was stopped: the beacons that
// waited are not lost (the daily log has them); the station says what it did.
TEST(StationFaults, AnEmptiedQueueOrAcknowledgementLosesNoBeacon) {
    const struct {
        const char* file;
        const char* told;
    } cases[] = {
        {"satnogs.queue", "SatNOGS DB: the queue file was missing, empty or damaged; the "},
        {"satnogs.ack", "SatNOGS DB: the queue's acknowledgement file was missing, empty or "
                        "damaged; all "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        StationFolders folders;
        bool up = false;
        int delivered = 0;
        HttpPeer satnogs([&](int, const HttpPeer::Request&) {
            if (!up && delivered >= 5) {
                return HttpPeer::answer(503);
            }
            ++delivered;
            return HttpPeer::answer(201);
        });
        Replay replay(0, writeSource(folders, synthetic::kissLog(40)),
                      {QStringLiteral("--interval"), QStringLiteral("0.02")});
        const int port = replay.waitUntilListening();
        ASSERT_GT(port, 0);
        folders.writeConf(port, satnogsKeys(satnogs));
        {
            StationProcess station(folders);
            ASSERT_TRUE(replay.waitForEnd());
            ASSERT_TRUE(station.waitForText(QStringLiteral("disconnected from")));
            station.signal(SIGTERM);
            ASSERT_TRUE(station.waitForEnd());
        }
        std::ofstream(QDir(folders.state).filePath(QLatin1String(c.file)).toStdString(),
                      std::ios::trunc);
        up = true;
        StationProcess station(folders);
        const std::vector<std::string> logged = hexFrames(folders.kissLog());
        ASSERT_EQ(logged.size(), 40u);
        EXPECT_TRUE(waitFor([&] { return holdsAll(satnogsFrames(satnogs), logged); }))
            << satnogsFrames(satnogs).size() << " of " << logged.size() << "\n"
            << station.err().toStdString();
        station.signal(SIGTERM);
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_EQ(station.errLinesWith(QLatin1String(c.told)), 1) << station.err().toStdString();
    }
}

// A peer that answers 201 with a body of 200 MB: the station reads what it needs and drops the
// rest; its peak memory stays far below the body (the figure itself lives in the benchmarks).
TEST(StationFaults, AHugeAnswerBodyIsNotKeptInMemory) {
    StationFolders folders;
    const QByteArray huge(200 * 1024 * 1024, 'x');
    HttpPeer satnogs(
        [&huge](int, const HttpPeer::Request&) { return HttpPeer::answer(201, huge); });
    Replay replay(0, writeSource(folders, synthetic::kissLog(2)),
                  {QStringLiteral("--interval"), QStringLiteral("0.05")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, satnogsKeys(satnogs));
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(2)) << station.err().toStdString();
    // Both answers read to their end: only then does a beacon leave the queue.
    const std::filesystem::path queue =
        std::filesystem::path(folders.state.toStdString()) / "satnogs.queue";
    EXPECT_TRUE(waitFor(
        [&] {
            const auto summary = ForwardQueue::peek(queue);
            return satnogs.requests().size() >= 2 && summary && summary->waiting == 0;
        },
        120000));
    QFile status(QStringLiteral("/proc/%1/status").arg(station.pid()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    static const QRegularExpression hwm(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
    const QString statusText = QString::fromLatin1(status.readAll());
    const QRegularExpressionMatch peakMatch = hwm.match(statusText);
    // A status without the figure is no pass: the bound below would hold for a missing 0.
    ASSERT_TRUE(peakMatch.hasMatch()) << statusText.toStdString();
    const QString peak = peakMatch.captured(1);
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    // Under the sanitizers their shadow memory and quarantine come on top (about 150 MB here),
    // still well below a 200 MB body kept whole on top of them.
    const long long boundKb = KAVETRA_SANITIZED ? 300 * 1024 : 100 * 1024;
    EXPECT_GT(peak.toLongLong(), 0);
    EXPECT_LT(peak.toLongLong(), boundKb) << peak.toStdString() << " kB at the peak";
    // Ending those requests early is no news for the operator: only the station's own lines.
    for (const QString& line : station.err().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("kavetra-station: "))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Qt: "))) << line.toStdString();
    }
}

} // namespace
} // namespace kavetra
