/*
 * Checks reading a folder of daily KISS logs. dailyLogsBetween picks the files for a time range,
 * readLogHistory counts beacons per day and finds the newest one, and chartSeriesJson gives one
 * channel's values over a range as JSON. LogFolder builds real log files from timestamp frames and
 * synthetic beacon frames, so every test reads them through the same decoder as the station.
 */
#include "core/watch/LogHistory.h"

#include "core/kiss/KissLogWriter.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/ReceiveTime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace kavetra {
namespace {

namespace fs = std::filesystem;

class LogFolder {
public:
    LogFolder()
        : m_path(fs::temp_directory_path() / ("kavetra-history-" + std::to_string(::getpid()))) {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~LogFolder() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

    // A daily log named for `day` holding beacons received at `times` ("HH:mm:ss.fff"), beacon
    // `firstIndex` on.
    void writeLog(const std::string& name, const std::string& day,
                  const std::vector<std::string>& times, int firstIndex) {
        std::string bytes;
        int index = firstIndex;
        for (const std::string& time : times) {
            // Each beacon frame follows a timestamp frame holding its receive time with a " UTC"
            // suffix, and each beacon takes the next synthetic payload, so no two beacons are
            // alike.
            bytes += timestampFrame(day + " " + time + " UTC");
            bytes += synthetic::beaconFrame(synthetic::payload(index++));
        }
        std::ofstream(m_path / name, std::ios::binary) << bytes;
    }

private:
    fs::path m_path;
};

std::int64_t at(const std::string& text) {
    // value() throws on unreadable text, so a mistyped test time fails the test instead of giving
    // a wrong number.
    return receiveTimeMilliseconds(text).value();
}

TEST(LogHistory, OnlyDailyLogsOfTheDaysAskedForAreRead) {
    LogFolder folder;
    folder.writeLog("2026-12-01_kavetra.kss", "2026-12-01", {"10:00:00.000"}, 0);
    folder.writeLog("2026-12-02_kavetra.kss", "2026-12-02", {"10:00:00.000"}, 1);
    folder.writeLog("2026-12-03_kavetra.kss", "2026-12-03", {"10:00:00.000"}, 2);
    folder.writeLog("notes_kavetra.kss", "2026-12-02", {"10:00:00.000"}, 3);
    folder.writeLog("2026-12-02_kavetra.kss.1", "2026-12-02", {"10:00:00.000"}, 3);
    fs::create_directory(folder.path() / "2026-12-04_kavetra.kss");
    // Only files named as a day followed by _kavetra.kss count, not directories: the notes log,
    // the .1 copy and the directory are passed over. A range starting at 05:00 still takes that
    // whole day's log.
    const auto logs = dailyLogsBetween(folder.path(), at("2026-12-02 05:00:00 UTC"),
                                       at("2026-12-05 00:00:00 UTC"));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].filename(), "2026-12-02_kavetra.kss");
    EXPECT_EQ(logs[1].filename(), "2026-12-03_kavetra.kss");
}

TEST(LogHistory, CountsPerDayAndTheNewestBeaconComeFromTheLogs) {
    LogFolder folder;
    folder.writeLog("2026-11-20_kavetra.kss", "2026-11-20", {"01:00:00.000", "02:00:00.000"}, 0);
    folder.writeLog("2026-12-11_kavetra.kss", "2026-12-11", {"01:00:00.000", "23:59:59.999"}, 2);
    folder.writeLog("2026-12-13_kavetra.kss", "2026-12-13",
                    {"00:00:00.000", "00:10:00.000", "00:20:00.500"}, 4);
    // The history covers fourteen days ending on the day of now. The first day is thirteen days
    // back, and the earliest log falls outside. perDay[11] holds the two beacons of two days
    // earlier, and perDay[12], a day with no log, holds 0.
    const LogHistory history = readLogHistory(folder.path(), at("2026-12-13 12:00:00.000 UTC"), 14);
    ASSERT_EQ(history.perDay.size(), 14u);
    EXPECT_EQ(history.perDay.front().day, "2026-11-30");
    EXPECT_EQ(history.perDay.back().day, "2026-12-13");
    EXPECT_EQ(history.perDay.back().count, 3);
    EXPECT_EQ(history.perDay[12].count, 0);
    EXPECT_EQ(history.perDay[11].count, 2);
    ASSERT_TRUE(history.lastRecord.has_value());
    EXPECT_EQ(history.lastRecord->rxTimeText, "2026-12-13 00:20:00.500 UTC");
    EXPECT_EQ(history.lastBeaconMs, at("2026-12-13 00:20:00.500 UTC"));

    // A station whose last log is weeks old still knows its newest beacon.
    LogFolder quiet;
    quiet.writeLog("2026-10-01_kavetra.kss", "2026-10-01", {"08:00:00.000"}, 0);
    const LogHistory old = readLogHistory(quiet.path(), at("2026-12-13 12:00:00.000 UTC"), 14);
    EXPECT_EQ(old.lastBeaconMs, at("2026-10-01 08:00:00.000 UTC"));
    EXPECT_EQ(old.perDay.back().count, 0);
}

TEST(LogHistory, TheChartSeriesHoldsTheChannelOfEveryBeaconInTheRange) {
    LogFolder folder;
    folder.writeLog("2026-12-12_kavetra.kss", "2026-12-12", {"11:00:00.000", "13:00:00.000"}, 0);
    folder.writeLog("2026-12-13_kavetra.kss", "2026-12-13", {"00:00:00.000", "11:59:59.999"}, 2);
    const int channel = 5;
    // The range runs from noon to noon, so the 11:00 beacon before the start is left out. Each
    // point is a pair: receive time in milliseconds, then the value.
    const nlohmann::json series = nlohmann::json::parse(chartSeriesJson(
        folder.path(), channel, at("2026-12-12 12:00:00 UTC"), at("2026-12-13 12:00:00 UTC")));
    EXPECT_EQ(series["channel"], std::string(channelKey(channel)));
    ASSERT_EQ(series["points"].size(), 3u);
    EXPECT_EQ(series["points"][0][0], at("2026-12-12 13:00:00 UTC"));
    EXPECT_EQ(series["points"][2][0], at("2026-12-13 11:59:59.999 UTC"));

    // The values are the decoder's: the same as reading the logs whole.
    LogHistory whole = readLogHistory(folder.path(), at("2026-12-13 12:00:00 UTC"), 2);
    EXPECT_EQ(series["points"][2][1].get<double>(),
              whole.lastRecord->channelValues[static_cast<size_t>(channel)]);
    EXPECT_TRUE(
        nlohmann::json::parse(chartSeriesJson(folder.path(), channel, 0, 1))["points"].empty());
}

} // namespace
} // namespace kavetra
