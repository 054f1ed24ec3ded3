#pragma once

#include "core/watch/StationSnapshot.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavetra {

// The daily KISS logs of a folder ("yyyy-MM-dd_kavetra.kss") whose day lies within
// [fromMs, toMs] (ms since 1970, UTC), oldest first. Other files are never opened.
std::vector<std::filesystem::path> dailyLogsBetween(const std::filesystem::path& folder,
                                                    std::int64_t fromMs, std::int64_t toMs);

// The same, for a reader that must read all of them: every entry named as a daily log of those
// days, whatever it is (a folder in a log's place is one that cannot be read), and the errno
// value when the folder cannot be listed (0 when it can, or does not exist yet).
struct DailyLogList {
    std::vector<std::filesystem::path> logs;
    int error = 0;
};
DailyLogList listDailyLogs(const std::filesystem::path& folder, std::int64_t fromMs,
                           std::int64_t toMs);

// What the logs say when the station starts: the beacons of each of the last `days` days up to
// the day of `nowMs` (oldest first), and the newest beacon of the newest log.
struct LogHistory {
    std::vector<DayCount> perDay;
    std::optional<std::int64_t> lastBeaconMs;
    std::optional<TelemetryRecord> lastRecord;
};

LogHistory readLogHistory(const std::filesystem::path& folder, std::int64_t nowMs, int days);

// "yyyy-MM-dd" of the UTC day of `ms`.
std::string utcDayText(std::int64_t ms);

// The values of channel `channel` (0..34) received in [fromMs, toMs) as the chart takes them:
// {"channel":"<key>","caption":…,"unit":…,"points":[[ms,value],…]} in receive order. The logs
// are read one after the other in pieces, so that memory stays bounded however many there are.
std::string chartSeriesJson(const std::filesystem::path& folder, int channel, std::int64_t fromMs,
                            std::int64_t toMs);

} // namespace kavetra
