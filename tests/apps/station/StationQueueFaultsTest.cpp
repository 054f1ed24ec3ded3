// kavetra-station's forwarding queues under the faults of their own files: system calls on a
// queue file that fail for a while (strace -e inject, attached to the running station), a record
// damaged in the middle of a queue, a queue that cannot be opened, a stop while a post is in
// flight, and a month-old backlog dropped at once. Every beacon of the daily KISS log reaches
// the peers; each episode is told once, and its end once.

#include "core/forward/ForwardQueue.h"
#include "core/kiss/LiveBeaconStream.h"
#include "core/readers/KissLogReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/ForwardTestPeer.h"
#include "support/StationRig.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <set>

namespace kavetra {
namespace {

using namespace stationtest;
using test::formField;
using test::HttpPeer;

// The frames (after the command byte) of the beacons of the daily KISS logs, as upper-case hex.
std::vector<std::string> loggedFrames(const StationFolders& folders) {
    std::vector<std::string> frames;
    for (const std::string& received : beaconFramesOfLog(folders.kissLog())) {
        frames.push_back(
            QByteArray::fromStdString(liveFrameOf(received)).toHex().toUpper().toStdString());
    }
    return frames;
}

std::set<std::string> satnogsFrames(const HttpPeer& peer) {
    std::set<std::string> frames;
    for (const HttpPeer::Request& request : peer.accepted()) {
        frames.insert(formField(request.body, "frame"));
    }
    return frames;
}

// The point times of the InfluxDB peer's accepted lines.
std::set<std::string> influxTimes(const HttpPeer& peer) {
    std::set<std::string> times;
    for (const HttpPeer::Request& request : peer.accepted()) {
        for (const QByteArray& line : request.body.split('\n')) {
            if (!line.isEmpty()) {
                times.insert(line.mid(line.lastIndexOf(' ') + 1).toStdString());
            }
        }
    }
    return times;
}

bool holdsAll(const std::set<std::string>& arrived, const std::vector<std::string>& wanted) {
    return std::ranges::all_of(
        wanted, [&arrived](const std::string& key) { return arrived.contains(key); });
}

std::string satnogsKeys(const HttpPeer& peer) {
    return "SIDS_URL = " + peer.url(QStringLiteral("/api/telemetry/")).toStdString() +
           "\r\nCALLSIGN = DL0ABC\r\nLATITUDE = 49.73145\r\nLONGITUDE = 8.95564\r\n";
}

std::string influxKeys(const HttpPeer& peer) {
    return "INFLUX_URL = " + peer.url(QStringLiteral("/write?db=kavetra")).toStdString() + "\r\n";
}

QString writeSource(const StationFolders& folders, int beacons) {
    const QString path = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(path, synthetic::kissLog(beacons));
    return path;
}

// A peer that answers `status` while `up` holds and 503 otherwise.
HttpPeer::Script switchable(const bool& up, int status) {
    return [&up, status](int, const HttpPeer::Request&) {
        return HttpPeer::answer(up ? status : 503);
    };
}

// Whether the strace of Debian can attach to a process here (it needs ptrace).
bool straceWorks() {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        return false;
    }
    Process probe(QStringLiteral("strace"),
                  {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")});
    return probe.waitForEnd() && probe.exitedNormally() && probe.exitCode() == 0;
}

// strace attached to a running process, making `syscall` fail with `error` on `file` until it
// is stopped (by its process id); strace then lets the process go on as it was.
class Injection {
public:
    Injection(qint64 pid, const QString& syscall, const QString& error, const QString& file)
        : m_strace(QStringLiteral("strace"),
                   {QStringLiteral("-f"), QStringLiteral("-p"), QString::number(pid),
                    QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                    QStringLiteral("trace=") + syscall, QStringLiteral("-e"),
                    QStringLiteral("inject=%1:error=%2").arg(syscall, error), QStringLiteral("-P"),
                    file}) {}
    bool waitUntilAttached() {
        return waitFor([this] {
                   return m_strace.err().contains(QStringLiteral("attached")) ||
                          !m_strace.running();
               }) &&
               m_strace.running();
    }
    void stop() {
        m_strace.signal(SIGTERM);
        m_strace.waitForEnd();
    }
    ~Injection() { stop(); }

private:
    Process m_strace;
};

// A queue file or its acknowledgement that cannot be synced or written for some seconds while
// beacons come: the failure is told once for that queue, its end once, and every beacon reaches
// both peers once the fault is gone.
TEST(StationQueueFaults, AFailingQueueFileIsToldOncePerEpisodeAndEveryBeaconFollows) {
    if (!straceWorks()) {
        GTEST_SKIP() << "strace is missing or cannot trace here (Debian package strace; "
                        "tools/setup.sh installs it)";
    }
    const struct {
        const char* syscall;
        const char* error;
        const char* file;
        const char* target;
        const char* told;
    } cases[] = {
        {"fdatasync", "EIO", "satnogs.queue", "SatNOGS DB",
         "SatNOGS DB: the queue cannot be synced ("},
        {"pwrite64", "EDQUOT", "satnogs.ack", "SatNOGS DB",
         "SatNOGS DB: the queue's progress cannot be saved ("},
        {"fdatasync", "EIO", "satnogs.ack", "SatNOGS DB",
         "SatNOGS DB: the queue's progress cannot be saved ("},
        {"pwrite64", "EIO", "influxdb.ack", "InfluxDB",
         "InfluxDB: the queue's progress cannot be saved ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.syscall) + " " + c.error + " on " + c.file);
        StationFolders folders;
        HttpPeer satnogs([](int, const HttpPeer::Request&) { return HttpPeer::answer(201); });
        HttpPeer influx([](int, const HttpPeer::Request&) { return HttpPeer::answer(204); });
        Replay replay(0, writeSource(folders, 120),
                      {QStringLiteral("--interval"), QStringLiteral("0.05")});
        const int port = replay.waitUntilListening();
        ASSERT_GT(port, 0);
        folders.writeConf(port, satnogsKeys(satnogs) + influxKeys(influx));
        StationProcess station(folders);
        ASSERT_TRUE(station.waitForBeacons(10)) << station.err().toStdString();
        {
            Injection injection(station.pid(), QLatin1String(c.syscall), QLatin1String(c.error),
                                QDir(folders.state).filePath(QLatin1String(c.file)));
            ASSERT_TRUE(injection.waitUntilAttached());
            ASSERT_TRUE(station.waitForText(QLatin1String(c.told))) << station.err().toStdString();
            // A few seconds of the fault while the beacons go on.
            waitFor([] { return false; }, 3000);
        }
        ASSERT_TRUE(replay.waitForEnd(60000));
        ASSERT_TRUE(station.waitForText(QStringLiteral("disconnected from")));
        const std::vector<std::string> logged = loggedFrames(folders);
        ASSERT_EQ(static_cast<int>(logged.size()), station.beaconsLogged());
        EXPECT_TRUE(waitFor([&] {
            return holdsAll(satnogsFrames(satnogs), logged) &&
                   influxTimes(influx).size() >= logged.size();
        })) << satnogsFrames(satnogs).size()
            << " frames and " << influxTimes(influx).size() << " points for " << logged.size()
            << " logged beacons";
        const QString recovered =
            QLatin1String(c.target) + QStringLiteral(": the queue is written again");
        EXPECT_TRUE(station.waitForText(recovered)) << station.err().toStdString();
        station.signal(SIGTERM);
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_EQ(station.errLinesWith(QLatin1String(c.told)), 1) << station.err().toStdString();
        EXPECT_EQ(station.errLinesWith(QLatin1String(c.target) + QStringLiteral(": the queue")), 2)
            << station.err().toStdString();
        EXPECT_EQ(station.errLinesWith(recovered), 1);
    }
}

// A kill while the peers were away, then one byte flipped in the middle of a queue file: the
// record is skipped, the beacons it may have held are taken again from the daily KISS log, and
// every logged beacon reaches that peer.
TEST(StationQueueFaults, ABeaconInADamagedQueueRecordIsDeliveredFromTheDailyLog) {
    for (const char* file : {"satnogs.queue", "influxdb.queue"}) {
        SCOPED_TRACE(file);
        StationFolders folders;
        bool up = false;
        HttpPeer satnogs(switchable(up, 201));
        HttpPeer influx(switchable(up, 204));
        Replay replay(0, writeSource(folders, 40),
                      {QStringLiteral("--interval"), QStringLiteral("0.02")});
        const int port = replay.waitUntilListening();
        ASSERT_GT(port, 0);
        folders.writeConf(port, satnogsKeys(satnogs) + influxKeys(influx));
        {
            StationProcess station(folders);
            ASSERT_TRUE(station.waitForBeacons(40)) << station.err().toStdString();
            station.signal(SIGKILL);
            ASSERT_TRUE(station.waitForEnd());
        }
        const QString queuePath = QDir(folders.state).filePath(QLatin1String(file));
        std::string bytes = stationtest::fileBytes(queuePath);
        ASSERT_GT(bytes.size(), 2000u);
        bytes[bytes.size() / 2] ^= 0x40;
        stationtest::writeText(queuePath, bytes);

        up = true;
        StationProcess station(folders);
        const std::vector<std::string> logged = loggedFrames(folders);
        ASSERT_EQ(logged.size(), 40u);
        EXPECT_TRUE(waitFor([&] {
            return holdsAll(satnogsFrames(satnogs), logged) &&
                   influxTimes(influx).size() >= logged.size();
        })) << satnogsFrames(satnogs).size()
            << " frames and " << influxTimes(influx).size() << " points for " << logged.size()
            << " logged beacons\n"
            << station.err().toStdString();
        station.signal(SIGTERM);
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_EQ(station.errLinesWith(QStringLiteral("damaged bytes in the queue were skipped")),
                  1)
            << station.err().toStdString();
        EXPECT_EQ(station.errLinesWith(QStringLiteral("that the damage in the queue may have held "
                                                      "queued again")),
                  1)
            << station.err().toStdString();
    }
}

// A stop while a post waits for its answer says what waits for the next start, not that the
// target cannot be reached; the next start delivers it.
TEST(StationQueueFaults, AStopDuringAPostTellsWhatWaitsForTheNextStart) {
    StationFolders folders;
    bool up = false;
    HttpPeer satnogs([&up](int, const HttpPeer::Request&) {
        return up ? HttpPeer::answer(201) : HttpPeer::hang();
    });
    Replay replay(0, writeSource(folders, 5),
                  {QStringLiteral("--interval"), QStringLiteral("0.02")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, satnogsKeys(satnogs));
    {
        StationProcess station(folders);
        ASSERT_TRUE(station.waitForBeacons(5)) << station.err().toStdString();
        ASSERT_TRUE(waitFor([&] { return !satnogs.requests().empty(); }));
        station.signal(SIGTERM);
        ASSERT_TRUE(station.waitForEnd());
        EXPECT_EQ(station.exitCode(), 0);
        const QString err = station.err();
        EXPECT_FALSE(err.contains(QStringLiteral("cannot be reached"))) << err.toStdString();
        EXPECT_EQ(station.errLinesWith(QStringLiteral("SatNOGS DB: 5 beacons wait for the next "
                                                      "start\n")),
                  1)
            << err.toStdString();
        // Told before the station's last word.
        EXPECT_LT(err.indexOf(QStringLiteral("wait for the next start")),
                  err.indexOf(QStringLiteral("stopped after 5 beacons")));
    }
    satnogs.releaseHanging();
    up = true;
    StationProcess station(folders);
    const std::vector<std::string> logged = loggedFrames(folders);
    EXPECT_TRUE(waitFor([&] { return holdsAll(satnogsFrames(satnogs), logged); }))
        << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
}

// A queue that cannot be opened says why. Here the state folder cannot be synced from its second
// sync on: the SatNOGS DB's queue (its file removed, its acknowledgement left) is made with the
// first, the InfluxDB queue's fails; every failure names its reason.
TEST(StationQueueFaults, AQueueThatCannotBeOpenedSaysWhy) {
    if (!straceWorks()) {
        GTEST_SKIP() << "strace is missing or cannot trace here (Debian package strace; "
                        "tools/setup.sh installs it)";
    }
    StationFolders folders;
    HttpPeer satnogs([](int, const HttpPeer::Request&) { return HttpPeer::answer(201); });
    HttpPeer influx([](int, const HttpPeer::Request&) { return HttpPeer::answer(204); });
    folders.writeConf(stationtest::freeTcpPort(), satnogsKeys(satnogs) + influxKeys(influx));
    ASSERT_TRUE(QDir().mkpath(folders.state));
    {
        const QueueOpening opening = ForwardQueue::open(
            std::filesystem::path(folders.state.toStdString()) / "satnogs.queue", {});
        ASSERT_TRUE(opening.queue) << opening.error;
    }
    ASSERT_TRUE(QFile::remove(QDir(folders.state).filePath(QStringLiteral("satnogs.queue"))));

    Process station(
        QStringLiteral("strace"),
        QStringList{QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("-e"), QStringLiteral("trace=fsync"), QStringLiteral("-e"),
                    QStringLiteral("inject=fsync:error=EIO:when=2+"), QStringLiteral("-P"),
                    folders.state, QStringLiteral(KAVETRA_STATION_PATH)} +
            folders.arguments());
    ASSERT_TRUE(waitFor([&] {
        return station.err().contains(QStringLiteral(" started (")) || !station.running();
    })) << station.err().toStdString();
    // strace's child is the station.
    const QByteArray children = QByteArray::fromStdString(
        stationtest::fileBytes(QStringLiteral("/proc/%1/task/%1/children").arg(station.pid())));
    const pid_t stationPid = static_cast<pid_t>(children.trimmed().split(' ').front().toLong());
    ASSERT_GT(stationPid, 0);
    ::kill(stationPid, SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    static const QRegularExpression cannotOpen(
        QStringLiteral("the queue cannot be opened \\((.*)\\); not forwarding"));
    int told = 0;
    for (auto it = cannotOpen.globalMatch(station.err()); it.hasNext(); ++told) {
        const QString reason = it.next().captured(1);
        EXPECT_TRUE(reason.endsWith(QStringLiteral(": Input/output error")))
            << reason.toStdString();
    }
    EXPECT_EQ(told, 1) << station.err().toStdString();
}

// A backlog of 200,000 beacons older than the queue's age limit (a target away for over a month)
// is dropped at the next beacon in one pass: the station's event loop goes on meanwhile,
// logging the beacons that come and publishing its status, and the queue holds only the new
// ones.
TEST(StationQueueFaults, AMonthOldBacklogIsDroppedWhileTheStationGoesOn) {
    StationFolders folders;
    ASSERT_TRUE(QDir().mkpath(folders.state));
    constexpr int expired = 200000;
    {
        QueueOpening opening = ForwardQueue::open(
            std::filesystem::path(folders.state.toStdString()) / "satnogs.queue", {});
        ASSERT_TRUE(opening.queue) << opening.error;
        auto queue = std::move(opening.queue);
        const std::int64_t longAgo =
            std::chrono::duration_cast<std::chrono::milliseconds>(
                (std::chrono::system_clock::now() - std::chrono::hours(24 * 40)).time_since_epoch())
                .count();
        QueuedBeacon beacon{longAgo, "\x01\x02" + synthetic::payload(0)};
        for (int i = 0; i < expired; ++i) {
            beacon.receivedAtMs = longAgo + i;
            ASSERT_TRUE(queue->append(beacon).ok());
        }
        ASSERT_TRUE(queue->sync().ok());
    }
    HttpPeer satnogs([](int, const HttpPeer::Request&) { return HttpPeer::answer(503); });
    Replay replay(0, writeSource(folders, 20),
                  {QStringLiteral("--interval"), QStringLiteral("0.1")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    const int httpPort = stationtest::freeTcpPort();
    folders.writeConf(port, satnogsKeys(satnogs) +
                                "HTTP_LISTEN = 127.0.0.1:" + std::to_string(httpPort) + "\r\n");
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(20)) << station.err().toStdString();
    EXPECT_EQ(station.errLinesWith(QStringLiteral("SatNOGS DB: the queue is full (30 days or "
                                                  "1,000,000 beacons); the oldest 200000 beacons "
                                                  "were dropped")),
              1)
        << station.err().toStdString();
    // The snapshot the web server answers from is the event loop's, taken after the drop.
    httplib::Client client("127.0.0.1", httpPort);
    client.set_read_timeout(10);
    nlohmann::json status;
    EXPECT_TRUE(waitFor([&] {
        const auto answer = client.Get("/api/status");
        if (!answer || answer->status != 200) {
            return false;
        }
        status = nlohmann::json::parse(answer->body, nullptr, false);
        return !status.is_discarded() && status["queues"][0]["waiting"] == 20;
    })) << status.dump();
    const auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200) << health->body;
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
}

} // namespace
} // namespace kavetra
