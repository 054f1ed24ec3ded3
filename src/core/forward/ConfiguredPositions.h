#pragma once

#include "core/config/ConfigFile.h"
#include "core/orbit/RecordPositions.h"

#include <memory>

namespace kavetra {

// The positions of received beacons from the element set conf.ini names: TLE_FILE (relative to
// the folder of conf.ini), the set of NORAD_ID, seen from LATITUDE, LONGITUDE and ALTITUDE when
// they are given. None without TLE_FILE, or when it cannot be read or lacks the set: the
// station's passes tell why; the JSON log and the InfluxDB points then have no position.
std::shared_ptr<const orbit::RecordPositions>
configuredPositions(const Configuration& configuration);

} // namespace kavetra
