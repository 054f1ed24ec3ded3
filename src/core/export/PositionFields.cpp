#include "core/export/PositionFields.h"

#include "core/telemetry/ReceiveTime.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kavetra {

namespace {

constexpr std::int64_t scales[] = {1, 10, 100, 1000, 10000, 100000};
// Beyond this a value is not a place near the Earth: written as an empty field rather than
// overflowing the scaled integer.
constexpr double largestValue = 1e12;

// The value with `decimals` decimals (1 to 5) after the separator, rounded half away from zero;
// a value that rounds to zero has no minus sign. Nothing for a value that is no number.
char* putFixed(char* out, double value, int decimals, std::string_view separator) {
    if (!(std::fabs(value) < largestValue)) {
        return out;
    }
    const std::int64_t scale = scales[decimals];
    const std::int64_t scaled = std::llround(value * static_cast<double>(scale));
    if (scaled < 0) {
        *out++ = '-';
    }
    const auto magnitude = static_cast<std::uint64_t>(scaled < 0 ? -scaled : scaled);
    out = std::to_chars(out, out + 24, magnitude / static_cast<std::uint64_t>(scale)).ptr;
    std::memcpy(out, separator.data(), separator.size());
    out += separator.size();
    std::uint64_t fraction = magnitude % static_cast<std::uint64_t>(scale);
    for (int i = decimals - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return out + decimals;
}

char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

} // namespace

PositionColumns positionColumnsOf(const orbit::RecordPositions* positions) {
    if (positions == nullptr) {
        return PositionColumns::None;
    }
    return positions->hasStation() ? PositionColumns::WithLook : PositionColumns::SubPoint;
}

std::optional<orbit::RecordPosition> recordPosition(orbit::PositionCursor& cursor,
                                                    const TelemetryRecord& record) {
    const std::optional<UtcMilliseconds> time = receiveTimeMilliseconds(record.rxTimeText);
    if (!time) {
        return std::nullopt;
    }
    return cursor.at(static_cast<double>(*time) / 1000.0);
}

void appendPositionHeader(std::string& out, PositionColumns columns) {
    if (columns == PositionColumns::None) {
        return;
    }
    out.append("lat;lon;height_km;");
    if (columns == PositionColumns::WithLook) {
        out.append("elevation;azimuth;range_km;");
    }
}

char* putPositionFields(char* out, PositionColumns columns, const orbit::RecordPosition* position,
                        std::string_view separator) {
    if (columns == PositionColumns::None) {
        return out;
    }
    const bool look = columns == PositionColumns::WithLook;
    if (position == nullptr) {
        return put(out, look ? ";;;;;;" : ";;;");
    }
    out = putFixed(out, position->latitude, 5, separator);
    *out++ = ';';
    out = putFixed(out, position->longitude, 5, separator);
    *out++ = ';';
    out = putFixed(out, position->heightKm, 3, separator);
    *out++ = ';';
    if (look) {
        if (position->look) {
            out = putFixed(out, position->look->elevation, 3, separator);
            *out++ = ';';
            out = putFixed(out, position->look->azimuth, 3, separator);
            *out++ = ';';
            out = putFixed(out, position->look->rangeKm, 3, separator);
            *out++ = ';';
        } else {
            out = put(out, ";;;");
        }
    }
    return out;
}

char* putJsonPosition(char* out, const orbit::RecordPosition& position) {
    // A value too large for a place is left out rather than written as no number: JSON has none.
    const auto field = [&out](std::string_view key, double value, int decimals) {
        if (std::fabs(value) < largestValue) {
            out = put(out, key);
            out = putFixed(out, value, decimals, ".");
        }
    };
    out = put(out, ",\"position\":{");
    char* const first = out;
    field("\"lat\":", position.latitude, 5);
    field(",\"lon\":", position.longitude, 5);
    field(",\"height_km\":", position.heightKm, 3);
    if (position.look) {
        field(",\"elevation\":", position.look->elevation, 3);
        field(",\"azimuth\":", position.look->azimuth, 3);
        field(",\"range_km\":", position.look->rangeKm, 3);
    }
    // Were the latitude left out, the first key would start with a comma.
    if (out != first && *first == ',') {
        std::memmove(first, first + 1, static_cast<size_t>(out - first - 1));
        --out;
    }
    *out++ = '}';
    return out;
}

} // namespace kavetra
