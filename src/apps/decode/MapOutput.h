#pragma once

#include "apps/decode/DecodePlan.h"
#include "apps/decode/Messages.h"
#include "core/map/MapDrawing.h"
#include "core/map/MapImage.h"
#include "core/telemetry/RecordStore.h"

#include <optional>
#include <string>
#include <vector>

namespace kavetra::cli {

// The records of --map as dots: where the satellite was at each receive time, and the value of
// the chosen channel. Records without a receive time (or position) are left out.
class MapDots {
public:
    explicit MapDots(const DecodePlan& plan);

    // A record that went out, numbered from 1; a run that starts again at 1 starts the dots
    // again.
    // `position` when it is known already.
    void add(const TelemetryRecord& record, long long number,
             const std::optional<orbit::RecordPosition>& known = std::nullopt);
    void addStore(const RecordStore& store);

    size_t count() const { return m_dots.size(); }
    // The map of the dots: the coast lines, the ground track of the last revolution before the
    // last dot, the station and its horizon circle (--station), the dots and their scale.
    map::MapImage draw() const;

private:
    const DecodePlan& m_plan;
    std::optional<orbit::PositionCursor> m_cursor;
    std::vector<map::MapDot> m_dots;
    std::optional<double> m_lastTime;
};

// The image as PNG (8-bit RGB), or why not.
struct PngEncoding {
    std::string bytes;
    std::string error;
};
PngEncoding encodePng(const map::MapImage& image);

// Writes the map of the dots to the output; false (told) when it could not be written.
bool writeMap(const OutputRequest& output, const MapDots& dots, const Messages& messages);

} // namespace kavetra::cli
