#pragma once

#include "core/orbit/PassTracker.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra::orbit {

// The pass log: one file per UTC day in the log folder, one JSON line per pass the station
// watched, written when the pass ends (so the day is that of its set).

// "2026-12-14_kavetra-passes.jsonl" for a pass that ended at `los` (seconds since 1970, UTC).
std::string dailyPassLogName(double los);

// {"norad_id", "aos", "culmination", "los", "max_elevation", "aos_azimuth", "los_azimuth",
//  "beacons"[, "partial"]} and a line end: the form of /api/passes with the satellite's number.
std::string passLogLine(const WatchedPass& watched, std::uint32_t catalogueNumber);

// A line of a pass log read back (times to the tenth of a second, angles to 0.01°); none for
// a line that is not one (a torn or foreign line is skipped by its readers).
struct LoggedPass {
    std::uint32_t catalogueNumber = 0;
    WatchedPass watched;
};
std::optional<LoggedPass> parsePassLogLine(std::string_view line);

// The passes of satellite `catalogueNumber` in the text of a pass log, in the log's order; the
// lines that are not passes are skipped.
std::vector<WatchedPass> passesOfLog(std::string_view text, std::uint32_t catalogueNumber);

} // namespace kavetra::orbit
