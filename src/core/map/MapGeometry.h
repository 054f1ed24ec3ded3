#pragma once

#include "core/map/MapProjection.h"
#include "core/orbit/Sgp4.h"

#include <vector>

namespace kavetra::map {

// Lines of places, each drawn as one polyline. A line never crosses the date line: it ends at
// the map's edge there, and the next starts at the other edge at the same latitude, so that
// nothing is drawn across the map.
using MapLines = std::vector<std::vector<Place>>;

// Adds a place to the last line, or starts the next one at the date line when the step from
// the last place crosses it (the shorter way round, as a track or a circle goes).
void extendSplitAtDateLine(MapLines& lines, const Place& place);

// The points below the satellite from `from` to `until` (UTC seconds since 1970), every `step`
// seconds; a moment without a position (a decayed orbit) ends a line.
MapLines groundTrack(const orbit::Sgp4& model, double from, double until, double step = 20.0);

// The angle at the Earth's centre between a station and the point below a satellite at
// `heightKm` that the station sees at `minElevation` degrees: the radius of the horizon circle,
// in degrees (a sphere of the Earth's mean radius).
double horizonRadius(double heightKm, double minElevation);

// The horizon circle: the places below the satellite at which the station sees it at
// `minElevation`, every 360 / points degrees of azimuth from north. A circle around a pole runs
// across every longitude: split at the date line, it is one line from edge to edge.
MapLines horizonCircle(const Place& station, double heightKm, double minElevation,
                       int points = 360);

} // namespace kavetra::map
