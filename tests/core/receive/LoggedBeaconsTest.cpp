#include "core/receive/LoggedBeacons.h"

#include "core/io/FileBytes.h"
#include "core/kiss/KissLogWriter.h"
#include "core/receive/BeaconRoad.h"
#include "core/telemetry/DailyLogNames.h"
#include "core/telemetry/RecordStore.h"
#include "support/KissTestSupport.h"
#include "support/LogFolderCases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace kavetra {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using test::beaconBody;
using test::kissFrame;
using test::taggedPayload;

// What names a beacon: its millisecond, its place in it, its frame.
using Seen = std::tuple<std::int64_t, int, std::string>;

std::int64_t msOf(system_clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

struct Listener : BeaconListener {
    void beaconReceived(const RoadBeacon& beacon) override {
        seen.emplace_back(msOf(beacon.receivedAt), beacon.indexInMillisecond,
                          std::string(beacon.frame));
    }
    std::vector<Seen> seen;
};

// The daily log read back names every beacon as the live road named it: the same millisecond,
// the same place in it, the same frame, across midnight, with frames that are no beacons
// between them.
TEST(LoggedBeacons, TheLogGivesBackTheBeaconsAsTheRoadNamedThem) {
    test::LogTempFolder folder;
    const system_clock::time_point late =
        std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} + 23h + 59min + 59s + 998ms;
    // Each beacon reads the clock twice: its receive time, then the log's day.
    std::deque<system_clock::time_point> moments;
    for (const auto at : {late, late, late, late + 1ms, late + 2ms, late + 2ms}) {
        moments.push_back(at);
        moments.push_back(at);
    }
    auto store = std::make_unique<RecordStore>();
    std::string receiveTime;
    DiagnosticLog diagnostics;
    BeaconRoad road({*store, receiveTime, diagnostics}, folder.path() / "log", [&moments] {
        const system_clock::time_point next = moments.front();
        moments.pop_front();
        return next;
    });
    std::filesystem::create_directories(folder.path() / "log");
    Listener listener;
    road.addListener(&listener);
    const auto frame = [](int tag, unsigned char command = 0x00) {
        return kissFrame(beaconBody(command, taggedPayload(static_cast<unsigned char>(tag))));
    };
    road.receive(frame(1) + frame(2) + frame(9, 0x06) + frame(3, 0x10));
    road.receive(frame(4));
    road.receive(frame(5) + frame(9, 0xFF) + frame(6));
    ASSERT_EQ(listener.seen.size(), 6u);

    std::vector<Seen> read;
    const auto collect = [&read](const LoggedBeacon& beacon) {
        read.emplace_back(beacon.receivedAtMs, beacon.indexInMillisecond, beacon.frame);
    };
    EXPECT_EQ(readLoggedBeacons(folder.path() / "log", msOf(late) - 3'600'000,
                                msOf(late) + 3'600'000, collect)
                  .error,
              "");
    EXPECT_EQ(read, listener.seen);

    // From a later moment on: only the beacons received since.
    read.clear();
    EXPECT_EQ(
        readLoggedBeacons(folder.path() / "log", msOf(late + 2ms), msOf(late + 2ms), collect).error,
        "");
    EXPECT_EQ(read, std::vector<Seen>(listener.seen.begin() + 4, listener.seen.end()));

    // No log at all is nothing to read, not a failure.
    read.clear();
    EXPECT_EQ(
        readLoggedBeacons(folder.path() / "none", msOf(late) - 1000, msOf(late), collect).error,
        "");
    EXPECT_TRUE(read.empty());
}

// A log that cannot be read ends the reading with its path and the system's reason; the beacons
// of the days before it were handed on. A beacon whose closing FEND the log lacks (a writer
// stopped mid-frame) was never taken by the road and is not handed on either.
TEST(LoggedBeacons, AnUnreadableLogStopsTheReadingWithItsReason) {
    test::LogTempFolder folder;
    const system_clock::time_point day = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13};
    const std::string beacon = kissFrame(beaconBody(0x00, taggedPayload(1)));
    const std::string cut = kissFrame(beaconBody(0x00, taggedPayload(2)));
    ASSERT_EQ(writeFileBytes(folder.path() / dailyKissLogName(day),
                             timestampFrame("2026-12-13 10:00:00.000 UTC") + beacon +
                                 timestampFrame("2026-12-13 10:00:01.000 UTC") +
                                 cut.substr(0, cut.size() - 1)),
              0);
    const std::filesystem::path unreadable = folder.path() / dailyKissLogName(day + 24h);
    std::filesystem::create_directory(unreadable);

    std::vector<std::string> frames;
    const LoggedBeaconsRead read = readLoggedBeacons(
        folder.path(), msOf(day), msOf(day + 48h),
        [&frames](const LoggedBeacon& logged) { frames.push_back(logged.frame); });
    EXPECT_EQ(read.error, unreadable.string() + ": Is a directory");
    EXPECT_EQ(read.beacons, 1);
    EXPECT_EQ(frames, std::vector<std::string>{beaconBody(0x00, taggedPayload(1)).substr(1)});
}

} // namespace
} // namespace kavetra
