#pragma once

#include "core/watch/SkySnapshot.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kavetra {

// /api/passes?since&until: the range, UTC seconds since 1970.
struct PassesQuery {
    double since = 0;
    double until = 0;
};

// The longest range one answer covers (what kavetra-station --passes --days allows).
inline constexpr double maxPassesRangeSeconds = 30 * 86400.0;

// since and until as /api/records takes them ("2026-12-14", "2026-12-14T01:00",
// "2026-12-14T01:00:05", UTC); by default from now for two days. None when a time is not one,
// until is not after since, or the range is longer than maxPassesRangeSeconds.
std::optional<PassesQuery> passesQuery(const std::optional<std::string>& since,
                                       const std::optional<std::string>& until, double now);

// What kavetra-station --passes --json prints for that range, each pass the station watched
// with its beacons: the one going on from the snapshot, the ended ones from the pass logs of
// `logFolder` (and the snapshot's last passes, for a line the log could not take yet).
std::string passesAnswer(const SkySnapshot& sky, const std::filesystem::path& logFolder,
                         const PassesQuery& query);

} // namespace kavetra
