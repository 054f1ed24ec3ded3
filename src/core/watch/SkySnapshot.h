#pragma once

#include "core/orbit/PassTracker.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavetra {

// The satellite as the station follows it, at one moment of the station's snapshot. Without
// elements or without the station's place there is nothing but `missing`: no value is shown as
// a zero.
struct SkySnapshot {
    // What is missing for passes ("the satellite's elements: TLE_FILE or TLE_URL is not in
    // /etc/kavetra/conf.ini"); empty when the station follows the satellite.
    std::string missing;
    // The elements and the place, for the passes of any range (/api/passes); null when missing.
    std::shared_ptr<const orbit::Sky> sky;
    // Where the elements come from ("TLE_FILE /var/lib/kavetra/kavetra.tle", "TLE_URL
    // https://host/path?..."), and why the last fetch of TLE_URL failed (the last good set is
    // used meanwhile); empty while it works.
    std::string elementsSource;
    std::string elementsProblem;
    bool elementsStale = false;
    // The satellite seen from the station now; none when the model has no position.
    std::optional<double> elevation;
    std::optional<double> azimuth;
    std::optional<orbit::WatchedPass> current;
    std::optional<orbit::Pass> next;
    // The last passes watched (this run's, and before them those of the pass logs at start),
    // oldest first.
    std::vector<orbit::WatchedPass> recent;
    // Since the station started: passes that ended while it watched, those of them that were
    // missed (orbit::missedPass), and beacons received while no pass went on.
    unsigned long long passesFinished = 0;
    unsigned long long passesMissed = 0;
    unsigned long long beaconsOutside = 0;
    // The last pass that ended since the station started.
    std::optional<orbit::WatchedPass> lastFinished;
    // Why the model has no position (a decayed orbit); empty while it has.
    std::string error;

    bool known() const { return sky != nullptr; }
};

} // namespace kavetra
