#pragma once

#include "core/orbit/RecordPositions.h"
#include "core/telemetry/TelemetryRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// The position columns of a CSV table: none, the point below the satellite (lat, lon,
// height_km), or that and the look from the station (elevation, azimuth, range_km).
enum class PositionColumns { None, SubPoint, WithLook };

// The columns that positions of these fill; None without positions.
PositionColumns positionColumnsOf(const orbit::RecordPositions* positions);

// The position at the record's receive time; none without a receive time that can be read,
// or when the model has no position then.
std::optional<orbit::RecordPosition> recordPosition(orbit::PositionCursor& cursor,
                                                    const TelemetryRecord& record);

// "lat;lon;height_km;" and, with the look, "elevation;azimuth;range_km;".
void appendPositionHeader(std::string& out, PositionColumns columns);

// The most characters that putPositionFields writes, for separators of at most 4 characters.
inline constexpr size_t maxPositionFields = 6 * 40;

// The position's fields at out, each followed by ";": degrees to 5 decimals (about a metre on
// the ground), elevation and azimuth to 3, heights and ranges in km to 3 (a metre), with the
// decimal separator given; empty fields without a position. Returns the end.
char* putPositionFields(char* out, PositionColumns columns, const orbit::RecordPosition* position,
                        std::string_view separator);

// `,"position":{"lat":…,"lon":…,"height_km":…}` with, when the look is there,
// `"elevation":…,"azimuth":…,"range_km":…` before the closing brace: the JSON record's
// optional `position`, in the precision of the CSV fields. Returns the end.
char* putJsonPosition(char* out, const orbit::RecordPosition& position);
inline constexpr size_t maxJsonPosition = 160;

} // namespace kavetra
