/*
 * Checks healthReport and statusJson, which render a StationSnapshot as JSON. healthReport decides
 * whether the station is healthy and says why not. statusJson gives the newest record as the
 * window shows it, the connection with each receiver, and the beacon age. Health fails when
 * beacons wait for the log, when the log reports a problem, or when a queue is full or holds a
 * beacon too old, with one reason per failure and the log first. A lost KISS connection shows
 * under checks but does not fail.
 */
#include "core/watch/StatusJson.h"

#include "core/telemetry/ChannelKeys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kavetra {
namespace {

using nlohmann::json;

// Times are in milliseconds since the epoch, as takenMs uses them.
constexpr std::int64_t now = 1765596100000;
constexpr std::int64_t hour = 3600 * 1000;

QueueSnapshot queue(long long waiting, std::optional<std::int64_t> oldest) {
    // The last two fields, 100 and 24 hours, are the limits the cases reach: 100 waiting reads as
    // full, and an oldest beacon 25 hours old reads as too old.
    return {"satnogs", "SatNOGS DB", waiting, oldest, 0, 0, "HTTP 201 at x", 100, 24 * hour};
}

struct HealthCase {
    const char* name;
    long long waitingForLog;
    std::string logProblem;
    std::vector<QueueSnapshot> queues;
    bool connected;
    bool healthy;
    std::vector<std::string> reasonsStartWith;
};

void PrintTo(const HealthCase& c, std::ostream* out) {
    *out << c.name;
}

class HealthTest : public ::testing::TestWithParam<HealthCase> {};

// Healthy means the beacons reach the disk and no queue drops any: a lost connection is shown
// but is no failure of the station (the modem may simply be off).
TEST_P(HealthTest, StatusAndReasons) {
    const HealthCase& c = GetParam();
    StationSnapshot snapshot;
    snapshot.takenMs = now;
    snapshot.logFolder = "/var/lib/kavetra";
    snapshot.waitingForLog = c.waitingForLog;
    snapshot.logProblem = c.logProblem;
    snapshot.queues = c.queues;
    snapshot.connected = c.connected;
    const HealthReport report = healthReport(snapshot);
    EXPECT_EQ(report.healthy, c.healthy);
    const json parsed = json::parse(report.json);
    EXPECT_EQ(parsed["status"], c.healthy ? "ok" : "failing");
    ASSERT_EQ(parsed["reasons"].size(), c.reasonsStartWith.size()) << report.json;
    for (size_t i = 0; i < c.reasonsStartWith.size(); ++i) {
        EXPECT_TRUE(parsed["reasons"][i].get<std::string>().starts_with(c.reasonsStartWith[i]))
            << parsed["reasons"][i];
    }
    EXPECT_EQ(parsed["checks"]["kiss"]["connected"], c.connected);
    // The log check is ok only with nothing waiting and no problem text.
    EXPECT_EQ(parsed["checks"]["log"]["ok"], c.waitingForLog == 0 && c.logProblem.empty());
    EXPECT_EQ(parsed["checks"]["queues"].size(), c.queues.size());
}

// In BothFail, a single beacon waiting with no problem text is enough to fail the log check, and a
// queue at 100 fails beside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HealthTest,
    ::testing::Values(
        HealthCase{"AllWell", 0, "", {queue(3, now - hour)}, true, true, {}},
        HealthCase{"DisconnectedIsNoFailure", 0, "", {}, false, true, {}},
        HealthCase{"LogFails",
                   12,
                   "/logs/2026-12-13_kavetra.kss: Permission denied",
                   {},
                   true,
                   false,
                   {"the KISS log cannot be written: /logs/2026-12-13_kavetra.kss: Permission"}},
        HealthCase{"QueueFull",
                   0,
                   "",
                   {queue(100, now - hour)},
                   true,
                   false,
                   {"SatNOGS DB queue is full"}},
        HealthCase{"QueueTooOld",
                   0,
                   "",
                   {queue(1, now - 25 * hour)},
                   true,
                   false,
                   {"SatNOGS DB queue holds"}},
        HealthCase{
            "BothFail", 1, "", {queue(100, now)}, true, false, {"the KISS log", "SatNOGS DB"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusJson, TheNewestRecordAsTheWindowShowsItAndTextsThatAreNoUtf8StillMakeJson) {
    StationSnapshot snapshot;
    // 0xff is no valid UTF-8 byte, yet the output must still parse, and the markup survives as
    // text at the start of the callsign.
    snapshot.callsign = "<script>alert(1)</script>\xff";
    snapshot.takenMs = now;
    snapshot.lastBeaconMs = now - 90 * 1000;
    TelemetryRecord record;
    record.rtcText = "2025-12-13 03:20:00";
    record.rxTimeText = "2025-12-13 03:20:10.250 UTC";
    record.subsystemFlags = "10110000";
    record.channelValues[0] = 12.5;
    snapshot.lastRecord = record;
    snapshot.lastSequence = 7;
    const json parsed = json::parse(statusJson(snapshot));
    EXPECT_TRUE(parsed["station"]["callsign"].get<std::string>().starts_with("<script>"));
    // takenMs minus lastBeaconMs is 90000 ms, written as whole seconds.
    EXPECT_EQ(parsed["lastBeaconAgeSeconds"], 90);
    const json& shown = parsed["record"];
    EXPECT_EQ(shown["number"], 7);
    EXPECT_EQ(shown["rxLabel"], "2025-12-13 03:20:10");
    // The receive time 03:20:10.250 less the RTC time 03:20:00 gives 10 whole seconds; the .250 is
    // dropped.
    EXPECT_EQ(shown["difference"], 10);
    ASSERT_EQ(shown["lamps"].size(), 6u);
    EXPECT_EQ(shown["lamps"][0]["state"], "set");
    EXPECT_EQ(shown["lamps"][1]["state"], "clear");
    ASSERT_EQ(shown["channels"].size(), static_cast<size_t>(channelCount));
    EXPECT_EQ(shown["channels"][0]["key"], std::string(channelKey(0)));
    EXPECT_EQ(shown["channels"][0]["value"], 12.5);
    // Besides the record's channels, the top level carries one entry per channel too.
    EXPECT_EQ(parsed["channels"].size(), static_cast<size_t>(channelCount));
}

TEST(StatusJson, NoRecordBeforeTheFirstBeacon) {
    // A default snapshot has no record, no beacon and no connection start, and each of these is
    // null.
    const json parsed = json::parse(statusJson(StationSnapshot{}));
    EXPECT_TRUE(parsed["record"].is_null());
    EXPECT_TRUE(parsed["lastBeacon"].is_null());
    EXPECT_TRUE(parsed["connection"]["since"].is_null());
}

} // namespace
} // namespace kavetra

namespace kavetra {
namespace {

// The page's connection panel lists the receivers from connection.sources; one receiver gives
// an empty list (the fields beside it tell its state).
TEST(StatusJson, EachReceiverWithItsStateAndTodaysCount) {
    StationSnapshot snapshot;
    snapshot.takenMs = 1765590000000;
    EXPECT_EQ(nlohmann::json::parse(statusJson(snapshot))["connection"]["sources"],
              nlohmann::json::array());
    snapshot.sources = {{"roof", "10.0.0.5:8001", false, true, 1765590000000, 2, "", 41, 7, ""},
                        {"tnc", "/dev/ttyUSB0", true, false, std::nullopt, 0, "gone", 12, 3, ""}};
    const nlohmann::json sources =
        nlohmann::json::parse(statusJson(snapshot))["connection"]["sources"];
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]["name"], "roof");
    // kind follows the third field of a source: false gives tcp, true gives serial.
    EXPECT_EQ(sources[0]["kind"], "tcp");
    EXPECT_EQ(sources[0]["connected"], true);
    // since is the connection time, 1765590000000 ms, written as ISO 8601 UTC with milliseconds; a
    // source with no connection time gives null.
    EXPECT_EQ(sources[0]["since"], "2025-12-13T01:40:00.000Z");
    // heardToday takes the ninth field (7 here), and heard takes the eighth: 41 for the first
    // source and 12 for the second.
    EXPECT_EQ(sources[0]["heardToday"], 7);
    EXPECT_EQ(sources[0]["reconnects"], 2);
    EXPECT_EQ(sources[1]["kind"], "serial");
    EXPECT_EQ(sources[1]["address"], "/dev/ttyUSB0");
    EXPECT_EQ(sources[1]["connected"], false);
    EXPECT_TRUE(sources[1]["since"].is_null());
    EXPECT_EQ(sources[1]["lastReason"], "gone");
    EXPECT_EQ(sources[1]["heard"], 12);
}

} // namespace
} // namespace kavetra
