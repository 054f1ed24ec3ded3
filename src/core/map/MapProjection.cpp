/*
 * Finds the pixel a place lies on: its projected point is floored, then clamped so longitude 180
 * and latitude -90 stay inside.
 */
#include "core/map/MapProjection.h"

#include <algorithm>
#include <cmath>

namespace kavetra::map {

void MapProjection::pixelOf(const Place& place, int& column, int& row) const {
    const Pixel pixel = toPixel(place);
    column = std::clamp(static_cast<int>(std::floor(pixel.x)), 0, m_width - 1);
    row = std::clamp(static_cast<int>(std::floor(pixel.y)), 0, m_height - 1);
}

} // namespace kavetra::map
