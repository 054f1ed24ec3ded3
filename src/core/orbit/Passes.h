#pragma once

#include "core/orbit/Frames.h"
#include "core/orbit/Sgp4.h"

#include <string>
#include <vector>

namespace kavetra::orbit {

// One pass over a station: from the moment the satellite rises above the minimum elevation
// (AOS) to the moment it sets below it (LOS). Times are UTC seconds since 1970, angles degrees.
struct Pass {
    double aos = 0;
    double culmination = 0; // the moment of the highest elevation
    double los = 0;
    double maxElevation = 0;
    double aosAzimuth = 0;
    double culminationAzimuth = 0;
    double losAzimuth = 0;
    // False when the satellite was already up (or still up) at the earliest (latest) moment
    // searched: `aos` (`los`) is then that moment, not a rise (set). Only orbits that stay up
    // longer than a revolution, or a day, meet this.
    bool riseFound = true;
    bool setFound = true;

    double duration() const { return los - aos; }
};

struct PassSearch {
    std::vector<Pass> passes;
    // The model's error when it had no position at some moment of the search; the passes
    // before that moment are kept.
    OrbitError error = OrbitError::None;
    double errorTime = 0;
    std::string errorText; // "no position at 2026-12-14 01:24:05 UTC: the orbit has decayed ..."

    bool ok() const { return error == OrbitError::None; }
};

// Every pass above `minElevation` that is above it at some moment from `from` to `until`
// (seconds since 1970, UTC). A pass already going on at `from`, or still going on at `until`,
// is reported whole, with its rise before `from` or its set after `until`, so that searches
// of neighbouring ranges give the same pass twice rather than two halves of it.
//
// Found by scanning the elevation's rate in steps of a sixtieth of a revolution (10 s to
// 5 min): between a rising and a setting sample lies one culmination, found by root finding
// to a millisecond, and so are the rise and the set. A pass whose culmination lies just above
// the minimum is found however short it is; two culminations above the minimum without a
// set between them are one pass.
PassSearch findPasses(const Sgp4& model, const Observer& observer, double from, double until,
                      double minElevation = 0.0);

} // namespace kavetra::orbit
