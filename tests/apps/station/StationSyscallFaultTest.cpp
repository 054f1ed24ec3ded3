// kavetra-station while its own system calls fail the way disks and kernels fail: strace,
// attached to the running station, makes one call fail with one error on one file for a while
// beacons arrive. For each case: every beacon announced as logged is in the KISS log, in order;
// at the end every beacon is; one message when the failure begins and one when it ends; nothing
// at all for EINTR, which the station tries again.
//
// KAVETRA_FAULT_CAMPAIGN=1 runs the whole table (bench/station/fault-campaign.sh), the queue
// files included; each case prints a FAULT-ROW line for the script's summary.

#include "core/kiss/LiveBeaconStream.h"
#include "core/readers/KissLogReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/ForwardTestPeer.h"
#include "support/StationRig.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kavetra {
namespace {

using namespace stationtest;
using test::HttpPeer;

constexpr int beaconCount = 100;
constexpr double beaconInterval = 0.025; // s
// Beacons logged before the fault, and how long it lasts (the status is written every second).
constexpr int beaconsBefore = 4;
constexpr int faultMs = 1200;

struct FaultCase {
    // "kiss", "json", "status", "answers" or a queue file's name ("satnogs.queue").
    std::string file;
    std::string call;
    std::string error;
};

std::string caseName(const FaultCase& c) {
    std::string name = c.file + "_" + c.call + "_" + c.error;
    for (char& ch : name) {
        if (ch == '.') {
            ch = '_';
        }
    }
    return name;
}

bool isQueue(const std::string& file) {
    return file.find(".queue") != std::string::npos || file.find(".ack") != std::string::npos;
}

// The calls that touch each file: the logs are opened, written and synced; the status and the
// forwarding answers are replaced whole (renameat2); the queues also write in place (pwrite64).
std::vector<std::string> callsOf(const std::string& file) {
    if (file == "kiss" || file == "json") {
        return {"write", "fdatasync", "openat"};
    }
    if (file == "status" || file == "answers") {
        return {"renameat2"};
    }
    return {"write", "pwrite64", "fdatasync", "openat"};
}

const std::vector<std::string> errors = {"EIO", "ENOSPC", "EDQUOT", "EROFS", "EINTR"};

std::vector<FaultCase> campaignTable() {
    std::vector<FaultCase> cases;
    for (const std::string file : {"kiss", "json", "status", "answers", "satnogs.queue",
                                   "satnogs.ack", "influxdb.queue", "influxdb.ack"}) {
        for (const std::string& call : callsOf(file)) {
            for (const std::string& error : errors) {
                cases.push_back({file, call, error});
            }
        }
    }
    return cases;
}

// The suite's table: every call on the KISS log with every error, the JSON log's sync and
// open, the status file's rename.
std::vector<FaultCase> suiteTable() {
    std::vector<FaultCase> cases;
    for (const std::string& call : callsOf("kiss")) {
        for (const std::string& error : errors) {
            cases.push_back({"kiss", call, error});
        }
    }
    for (const std::string error : {"EIO", "EINTR"}) {
        cases.push_back({"json", "fdatasync", error});
        cases.push_back({"json", "write", error == std::string("EIO") ? "ENOSPC" : error});
        cases.push_back({"json", "openat", error});
        cases.push_back({"status", "renameat2", error});
    }
    return cases;
}

// A sample of the station's /metrics; none when it does not answer.
std::optional<double> metric(int port, const std::string& series) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto answer = client.Get("/metrics");
    if (!answer || answer->status != 200) {
        return std::nullopt;
    }
    const std::string& body = answer->body;
    const size_t at = body.find("\n" + series + " ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::stod(body.substr(at + series.size() + 2));
}

bool campaign() {
    const char* value = std::getenv("KAVETRA_FAULT_CAMPAIGN");
    return value != nullptr && std::string(value) == "1";
}

std::vector<std::string> hexFrames(const std::string& log) {
    std::vector<std::string> frames;
    for (const std::string& received : beaconFramesOfLog(log)) {
        frames.push_back(
            QByteArray::fromStdString(liveFrameOf(received)).toHex().toUpper().toStdString());
    }
    return frames;
}

// The words of the station's messages for a failing file and for its end.
struct Words {
    QString failed;
    QString recovered;
};

Words wordsOf(const std::string& file) {
    if (file == "kiss") {
        return {QStringLiteral("cannot write the KISS log"),
                QStringLiteral("the KISS log is written again")};
    }
    if (file == "json") {
        return {QStringLiteral("cannot write the JSON log"),
                QStringLiteral("the JSON log is written again")};
    }
    if (file == "status") {
        return {QStringLiteral("cannot write the status"),
                QStringLiteral("the status is written again")};
    }
    if (file == "answers") {
        return {QStringLiteral("cannot write the forwarding answers"),
                QStringLiteral("the forwarding answers for the status are written again")};
    }
    // The queues' messages name their file; what they say at the end is theirs.
    return {QString::fromStdString(file), QString()};
}

struct Outcome {
    int announced = 0;
    int announcedMissing = 0;
    bool inOrder = true;
    int onDisk = 0;
    int duplicates = 0;
    int failedLines = 0;
    int recoveredLines = 0;
    int forwardedMissing = 0;
    bool injected = false;
};

// strace's rule. A signal comes now and then: EINTR fails every other call (the first, the
// third, ...), so that each is tried again once. strace fails a call by turning it into an
// invalid one and setting its result when it returns: a call under way when strace detaches
// would end with ENOSYS, which the station never meets otherwise. A failure already under way
// hides that, but a retry loop that strace failed at every call would meet it.
QString injection(const FaultCase& c) {
    QString rule = QStringLiteral("inject=%1:error=%2")
                       .arg(QString::fromStdString(c.call), QString::fromStdString(c.error));
    if (c.error == "EINTR") {
        rule += QStringLiteral(":when=1+2");
    }
    return rule;
}

class StationSyscallFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(StationSyscallFaults, AnnouncedBeaconsAreOnDiskAndEachEpisodeIsToldOnce) {
    const FaultCase c = GetParam();
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        GTEST_SKIP() << "strace is not installed (Debian package strace; tools/setup.sh)";
    }
    StationFolders folders;
    std::string source;
    for (int i = 0; i < beaconCount; ++i) {
        source += synthetic::beaconFrame(synthetic::payload(i));
    }
    const QString sourcePath = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(sourcePath, source);

    const bool forwarding = isQueue(c.file) || c.file == "answers";
    HttpPeer satnogs([](int, const HttpPeer::Request&) { return HttpPeer::answer(201); });
    HttpPeer influx([](int, const HttpPeer::Request&) { return HttpPeer::answer(204); });
    const int httpPort = stationtest::freeTcpPort();
    std::string more = "HTTP_LISTEN = 127.0.0.1:" + std::to_string(httpPort) + "\r\n";
    if (c.file == "json") {
        more += "JSON_LOG = YES\r\n";
    }
    if (forwarding) {
        more += "SIDS_URL = " + satnogs.url(QStringLiteral("/api/telemetry/")).toStdString() +
                "\r\nCALLSIGN = DL0ABC\r\nLATITUDE = 49.73145\r\nLONGITUDE = 8.95564\r\n";
        more += "INFLUX_URL = " + influx.url(QStringLiteral("/write?db=kavetra")).toStdString() +
                "\r\n";
    }

    Replay replay(0, sourcePath, {QStringLiteral("--interval"), QString::number(beaconInterval)});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port, more);
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(beaconsBefore)) << station.err().toStdString();

    // The file as the station names it; the logs are those of today (UTC).
    const QString day = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    QString path;
    if (c.file == "kiss" || c.file == "json") {
        path = folders.logs + "/" + day + "_kavetra." + (c.file == "kiss" ? "kss" : "jsonl");
    } else if (c.file == "status") {
        path = folders.state + QStringLiteral("/status");
    } else if (c.file == "answers") {
        path = folders.state + QStringLiteral("/forwarding-answers");
    } else {
        path = folders.state + "/" + QString::fromStdString(c.file);
    }

    Outcome outcome;
    std::pair<double, double> duringFault;
    {
        const QString call = QString::fromStdString(c.call);
        Process tracer(strace,
                       {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                        QStringLiteral("-e"), QStringLiteral("trace=") + call, QStringLiteral("-e"),
                        injection(c), QStringLiteral("-P"), path, QStringLiteral("-p"),
                        QString::number(station.pid())});
        outcome.injected =
            waitFor(
                [&] {
                    return tracer.err().contains(QStringLiteral("attached")) || !tracer.running();
                },
                10000) &&
            tracer.running();
        if (!outcome.injected) {
            if (tracer.err().contains(QStringLiteral("ptrace"))) {
                GTEST_SKIP() << "strace cannot attach here: " << tracer.err().toStdString();
            }
            FAIL() << "strace: " << tracer.err().toStdString();
        }
        QElapsedTimer fault;
        fault.start();
        waitFor([&] { return fault.elapsed() >= faultMs / 2; }, faultMs);
        // Received counts every beacon; logged only those synced into the KISS log.
        duringFault = {metric(httpPort, "kavetra_beacons_received_total").value_or(-1),
                       metric(httpPort, "kavetra_beacons_logged_total").value_or(-1)};
        waitFor([&] { return fault.elapsed() >= faultMs; }, faultMs + 1000);
        tracer.signal(SIGINT);
        ASSERT_TRUE(tracer.waitForEnd(10000));
    }
    ASSERT_TRUE(replay.waitForEnd(60000));
    ASSERT_TRUE(station.waitForText(QStringLiteral("disconnected from")));
    const Words words = wordsOf(c.file);
    if (!words.recovered.isEmpty() && station.errLinesWith(words.failed) > 0) {
        // Beacons that arrived after the fault wrote what waited; without them the next retry.
        station.waitForText(words.recovered, 1, 15000);
    }
    if (forwarding) {
        // Once the fault ends, everything reaches both peers (the next retry at the latest).
        waitFor(
            [&] {
                return satnogs.accepted().size() >= static_cast<size_t>(beaconCount) &&
                       influx.accepted().size() > 0;
            },
            40000);
    }
    const std::pair<double, double> atEnd = {
        metric(httpPort, "kavetra_beacons_received_total").value_or(-1),
        metric(httpPort, "kavetra_beacons_logged_total").value_or(-1)};
    // A status written after the fault ends, for the status file's case.
    QThread::msleep(c.file == "status" ? 1200 : 0);
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0);

    const std::vector<std::string> sent = hexFrames(source);
    const std::vector<std::string> logged = hexFrames(folders.kissLog());
    std::map<std::string, int> index;
    for (size_t i = 0; i < sent.size(); ++i) {
        index[sent[i]] = static_cast<int>(i);
    }
    std::set<std::string> seen;
    std::set<int> writtenTwice;
    int last = -1;
    for (const std::string& frame : logged) {
        if (!seen.insert(frame).second) {
            ++outcome.duplicates;
            if (const auto at = index.find(frame); at != index.end()) {
                writtenTwice.insert(at->second + 1);
            }
            continue;
        }
        const auto at = index.find(frame);
        if (at == index.end() || at->second < last) {
            outcome.inOrder = false;
        } else {
            last = at->second;
        }
    }
    outcome.onDisk = static_cast<int>(seen.size());
    static const QRegularExpression announcedLine(
        QStringLiteral("beacon (\\d+) received [^\\n]*, logged\\n"));
    for (auto it = announcedLine.globalMatch(station.err()); it.hasNext();) {
        const int sequence = it.next().captured(1).toInt();
        ++outcome.announced;
        if (sequence < 1 || sequence > beaconCount ||
            !seen.contains(sent[static_cast<size_t>(sequence - 1)])) {
            ++outcome.announcedMissing;
        }
        // Written twice: its first copy's sync failed, so it was not known to be on disk.
        if (writtenTwice.contains(sequence)) {
            ++outcome.announcedMissing;
        }
    }
    outcome.failedLines = station.errLinesWith(words.failed);
    outcome.recoveredLines = words.recovered.isEmpty() ? 0 : station.errLinesWith(words.recovered);
    if (forwarding) {
        std::set<QByteArray> frames;
        for (const HttpPeer::Request& request : satnogs.accepted()) {
            frames.insert(request.body);
        }
        outcome.forwardedMissing = beaconCount - static_cast<int>(frames.size());
    }

    // EINTR is tried again; a sync that cannot be done (EROFS: a file that cannot be synced)
    // holds nothing back: neither is a failure.
    const bool noFailure = c.error == "EINTR" || (c.call == "fdatasync" && c.error == "EROFS");
    std::printf("FAULT-ROW %s %s %s announced=%d announced-missing=%d on-disk=%d/%d in-order=%s "
                "duplicates=%d failed-lines=%d recovered-lines=%d forwarded-missing=%d\n",
                c.file.c_str(), c.call.c_str(), c.error.c_str(), outcome.announced,
                outcome.announcedMissing, outcome.onDisk, beaconCount,
                outcome.inOrder ? "yes" : "no", outcome.duplicates, outcome.failedLines,
                outcome.recoveredLines, outcome.forwardedMissing);
    std::fflush(stdout);

    const std::string messages = station.err().toStdString();
    EXPECT_EQ(outcome.announcedMissing, 0) << messages;
    EXPECT_TRUE(outcome.inOrder) << messages;
    EXPECT_EQ(outcome.onDisk, beaconCount) << messages;
    EXPECT_EQ(outcome.forwardedMissing, 0) << messages;
    if (c.file == "kiss" && !(c.call == "fdatasync" && !noFailure)) {
        // Only a failed sync writes a beacon again.
        EXPECT_EQ(outcome.duplicates, 0) << messages;
    } else if (c.file == "kiss") {
        // Those of the read whose sync failed first (the kernel kept them here): nothing more is
        // written while syncs fail.
        EXPECT_GE(outcome.duplicates, 1) << messages;
        EXPECT_LE(outcome.duplicates, 10) << messages;
    }
    if (c.file == "kiss") {
        // A beacon that waited is announced so, not as logged, and is not counted as logged.
        EXPECT_EQ(outcome.announced < beaconCount, !noFailure) << messages;
        EXPECT_EQ(duringFault.second < duringFault.first, !noFailure)
            << "received " << duringFault.first << ", logged " << duringFault.second;
    }
    EXPECT_EQ(atEnd, std::make_pair(double(beaconCount), double(beaconCount)));
    if (noFailure) {
        EXPECT_EQ(outcome.failedLines, 0) << messages;
        EXPECT_EQ(outcome.recoveredLines, 0) << messages;
        EXPECT_EQ(station.errLinesWith(QStringLiteral("Interrupted system call")), 0) << messages;
    } else if (isQueue(c.file)) {
        // One line when the episode begins, one when it ends.
        EXPECT_LE(outcome.failedLines, 2) << messages;
    } else {
        EXPECT_EQ(outcome.failedLines, 1) << messages;
        EXPECT_EQ(outcome.recoveredLines, 1) << messages;
    }
}

// kavetra-decode --json of `log`: the records, and what it said.
std::pair<int, QString> decodeLog(const StationFolders& folders, const QString& log) {
    const QString out = folders.dir.filePath(QStringLiteral("decoded.jsonl"));
    Process decode(QStringLiteral(KAVETRA_DECODE_PATH), {QStringLiteral("--json"), out, log});
    EXPECT_TRUE(decode.waitForEnd());
    EXPECT_EQ(decode.exitCode(), 0) << decode.err().toStdString();
    const std::string lines = stationtest::fileBytes(out);
    return {static_cast<int>(std::count(lines.begin(), lines.end(), '\n')), decode.err()};
}

// A log whose last frame a crash cut 40 bytes short: kavetra-decode tells it, the station tells
// it at start, and the beacons it logs after the fragment are read whole, none glued to it.
TEST(StationCrashDamage, ALogTailCutByACrashIsToldAndNewBeaconsFollowItWhole) {
    StationFolders folders;
    ASSERT_TRUE(QDir().mkpath(folders.logs));
    const QString day = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    const QString log = folders.logs + "/" + day + "_kavetra.kss";
    const std::string whole = synthetic::kissLog(3);
    stationtest::writeText(log, whole.substr(0, whole.size() - 40));

    const auto [before, said] = decodeLog(folders, log);
    EXPECT_EQ(before, 2);
    EXPECT_TRUE(said.contains(QStringLiteral("its last frame is cut off after")))
        << said.toStdString();

    std::string source;
    for (int i = 10; i < 15; ++i) {
        source += synthetic::beaconFrame(synthetic::payload(i));
    }
    const QString sourcePath = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(sourcePath, source);
    Replay replay(0, sourcePath, {QStringLiteral("--interval"), QStringLiteral("0.02")});
    const int port = replay.waitUntilListening();
    ASSERT_GT(port, 0);
    folders.writeConf(port);
    StationProcess station(folders);
    ASSERT_TRUE(station.waitForBeacons(5)) << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.errLinesWith(QStringLiteral("ends inside a frame (")), 1)
        << station.err().toStdString();

    const auto [after, saidAfter] = decodeLog(folders, log);
    EXPECT_EQ(after, 7) << saidAfter.toStdString();
    const std::vector<std::string> frames = hexFrames(stationtest::fileBytes(log));
    const std::vector<std::string> sent = hexFrames(source);
    ASSERT_GE(frames.size(), sent.size());
    EXPECT_EQ(std::vector<std::string>(frames.end() - static_cast<long>(sent.size()), frames.end()),
              sent);
}

INSTANTIATE_TEST_SUITE_P(Table, StationSyscallFaults,
                         testing::ValuesIn(campaign() ? campaignTable() : suiteTable()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return caseName(info.param);
                         });

} // namespace
} // namespace kavetra
