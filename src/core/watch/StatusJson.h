#pragma once

#include "core/watch/StationSnapshot.h"

#include <string>
#include <vector>

namespace kavetra {

// What --status prints, and what the status page shows, as one JSON object: the station, the
// connection, the counts, the log folder, the queues and the newest record as the window shows
// it (its panels' values with units, RTC, RX time and their difference, the six lamps).
std::string statusJson(const StationSnapshot& snapshot);

// The checks of /healthz: healthy while the log writes and no queue is past its bounds.
struct HealthReport {
    bool healthy = true;
    // {"status":"ok"|"failing","reasons":[…],"checks":{…}}
    std::string json;
    // The reasons of a failing station, each a sentence part.
    std::vector<std::string> reasons;
};

HealthReport healthReport(const StationSnapshot& snapshot);

} // namespace kavetra
