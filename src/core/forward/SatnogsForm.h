#pragma once

#include "core/forward/QueuedBeacon.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavetra {

// Who posts to the SatNOGS DB telemetry API.
struct SatnogsStation {
    std::string callsign;
    // Decimal degrees, north and east positive.
    double latitude = 0;
    double longitude = 0;
    int noradId = 99871;
    // "kavetra <version>"
    std::string version;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Two upper-case hexadecimal digits per byte, no separators: the frame column of a SatNOGS
// export.
std::string frameHex(std::string_view frame);

// Degrees with five decimals and a hemisphere letter instead of a sign: coordinateText(8.955644,
// 'E', 'W') is "8.95564E", a negative value takes the second letter.
std::string coordinateText(double degrees, char positive, char negative);

// The fields of one telemetry POST, in this order: noradID, source, timestamp, frame, locator,
// longitude, latitude, version.
FormFields satnogsFormFields(const SatnogsStation& station, const QueuedBeacon& beacon);

// application/x-www-form-urlencoded: name=value pairs joined by "&"; letters, digits and "*-._"
// stand as they are, a blank becomes "+", every other byte "%XX".
std::string formUrlEncode(const FormFields& fields);

} // namespace kavetra
