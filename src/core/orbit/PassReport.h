#pragma once

#include "core/orbit/Passes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavetra::orbit {

// What a list of passes is about, for its table and its JSON form.
struct PassReportContext {
    std::uint32_t catalogueNumber = 0;
    double elementsEpoch = 0; // seconds since 1970, UTC
    double since = 0;         // the range searched
    double until = 0;
    double minElevation = 0;
    double latitude = 0; // the station, degrees and metres
    double longitude = 0;
    double altitudeMetres = 0;
};

// Elements older than this at the start of the range are stale: their predictions drift by
// kilometres a day.
inline constexpr double kStaleElementsSeconds = 14 * 86400.0;

// "2026-12-14T01:24:05.7Z": UTC, ISO 8601, to the tenth of a second.
std::string isoUtcTenths(double unixSeconds);

// {"passes": [{"aos", "culmination", "los", "max_elevation", "aos_azimuth", "los_azimuth"}],
//  "since", "until", "norad_id", "elements_epoch", "elements_stale", "min_elevation",
//  "station": {"latitude", "longitude", "altitude"}}: times as isoUtcTenths, degrees and
// metres as numbers (elevations and azimuths to 0.01°). One line, no line end.
std::string passesJson(const std::vector<Pass>& passes, const PassReportContext& context);

// What the station received during a pass it watched: its beacons (none for a pass to come or
// one while no station ran) and whether it watched only the part after its own start.
struct PassReception {
    std::optional<long long> beacons;
    bool partial = false;
};

// The same with `received[i]` for `passes[i]`: "beacons" in the passes that have them, and
// "partial": true in those watched in part.
std::string passesJson(const std::vector<Pass>& passes, const std::vector<PassReception>& received,
                       const PassReportContext& context);

// One pass in that form: {"aos", "culmination", "los", "max_elevation", "aos_azimuth",
// "los_azimuth"[, "beacons"][, "partial"]}.
nlohmann::ordered_json passJson(const Pass& pass, const PassReception& received = {});

// A table for people: one line per pass with its start in local time (the TZ of the
// process) and in UTC, its duration, maximum elevation and the azimuths of rise and set,
// under a heading that says what it is about and whether the elements are stale.
std::string passesTable(const std::vector<Pass>& passes, const PassReportContext& context);

} // namespace kavetra::orbit
