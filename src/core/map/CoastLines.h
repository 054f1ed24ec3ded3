#pragma once

#include "core/map/MapProjection.h"

#include <vector>

namespace kavetra::map {

// The world's coast lines (the GSHHS crude shorelines of land and sea, from Debian's
// python-cartopy-data, built into the program): closed rings of places, a hundredth of a
// degree apart at most. Rings that meet the date line or the south pole run along the map's
// edge there; drawMap leaves such edges out.
const std::vector<std::vector<Place>>& coastLines();

} // namespace kavetra::map
