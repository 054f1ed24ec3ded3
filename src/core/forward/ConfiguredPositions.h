#pragma once

#include "core/config/ConfigFile.h"
#include "core/orbit/RecordPositions.h"

#include <filesystem>
#include <memory>

namespace kavetra {

// The positions of received beacons from the element set conf.ini names: the copy fetched from
// TLE_URL when there is one (`fetchedCopy`, the newer source), else TLE_FILE (relative to the
// folder of conf.ini); the set of NORAD_ID, seen from LATITUDE, LONGITUDE and ALTITUDE when
// they are given. None without elements, or when they cannot be read or lack the set: the
// station's passes tell why; the JSON log and the InfluxDB points then have no position.
std::shared_ptr<const orbit::RecordPositions>
configuredPositions(const Configuration& configuration,
                    const std::filesystem::path& fetchedCopy = {});

} // namespace kavetra
