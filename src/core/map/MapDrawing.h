#pragma once

#include "core/map/MapGeometry.h"
#include "core/map/MapImage.h"
#include "core/map/MapProjection.h"

#include <optional>
#include <string>
#include <vector>

namespace kavetra::map {

// The colours of a map's parts.
namespace colours {
inline constexpr Rgb sea = rgb(232, 240, 248);
inline constexpr Rgb grid = rgb(210, 222, 235);
inline constexpr Rgb coast = rgb(110, 120, 130);
inline constexpr Rgb horizonColour = rgb(230, 120, 20);
inline constexpr Rgb trackColour = rgb(200, 30, 60);
inline constexpr Rgb stationColour = rgb(0, 0, 0);
inline constexpr Rgb noValue = rgb(150, 150, 150);
inline constexpr Rgb textColour = rgb(20, 20, 20);
} // namespace colours

// A received record on the map: where the satellite was, and the value of the chosen channel.
struct MapDot {
    Place place;
    double value = 0;
};

// What a map shows; every part may be empty.
struct MapScene {
    MapLines track;
    MapLines horizon;
    std::optional<Place> station;
    std::vector<MapDot> dots;
    // The colour scale's caption ("Battery voltage (mV)") and its range; without a range, that
    // of the dots.
    std::string scaleCaption;
    std::optional<double> scaleLow;
    std::optional<double> scaleHigh;
};

// The colour of a value at `fraction` (0 to 1) of the scale: dark blue through green to
// yellow, readable on the map's colours; grey for no number.
Rgb scaleColour(double fraction);

// The radius of the dots on a map of this width, in pixels.
double dotRadius(int width);

// Draws the scene over the whole image through MapProjection(width, height): sea, a grid every
// 30 degrees, the coast lines, the horizon circle, the ground track, the dots (each coloured by
// its value on the scale, later dots over earlier ones), the station, and the colour scale with
// its caption in the lower left corner.
void drawMap(MapImage& image, const MapScene& scene);

} // namespace kavetra::map
