#pragma once

#include "apps/station/StationOptions.h"

namespace kavetra {

// kavetra-station --passes: the satellite's coming passes over the station, from conf.ini's
// TLE_FILE (a path relative to the folder of conf.ini; with TLE_URL, the copy a station
// fetched into its state folder, when there is one), NORAD_ID, LATITUDE, LONGITUDE,
// ALTITUDE and MIN_ELEVATION, printed as a table or (--json) in the form of /api/passes,
// without starting a station. Returns the exit status: 0, or 1 when something is missing or
// the elements cannot be read (told on standard error).
int printStationPasses(const StationOptions& options);

} // namespace kavetra
