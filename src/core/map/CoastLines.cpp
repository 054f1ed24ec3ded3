/*
 * Unpacks the built-in coast data into rings of places once, on the first call, and keeps them for
 * the rest of the program's run.
 */
#include "core/map/CoastLines.h"

#include <cstdint>
#include <iterator>

namespace kavetra::map {

namespace {

#include "CoastLinesData.inc"

} // namespace

const std::vector<std::vector<Place>>& coastLines() {
    static const std::vector<std::vector<Place>> rings = [] {
        std::vector<std::vector<Place>> made;
        // Ring r covers point indices from coastRings[r] up to coastRings[r + 1], so the last
        // entry only closes the final ring.
        for (size_t r = 0; r + 1 < std::size(coastRings); ++r) {
            std::vector<Place>& ring = made.emplace_back();
            for (std::uint32_t i = coastRings[r]; i < coastRings[r + 1]; ++i) {
                // Each point is stored as longitude then latitude in hundredths of a degree, while
                // Place takes latitude first.
                ring.push_back({coastPoints[2 * i + 1] / 100.0, coastPoints[2 * i] / 100.0});
            }
        }
        return made;
    }();
    return rings;
}

} // namespace kavetra::map
