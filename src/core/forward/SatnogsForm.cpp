/*
 * Builds the fields and the body of a SatNOGS telemetry POST from a station and a queued beacon.
 * Frame bytes become upper-case hex, and coordinates become five-decimal text with a hemisphere
 * letter. The body URL-encodes the name=value pairs in the order the fields list gives. frameHex
 * is also used for the frame column of the rejected-beacon log.
 */
#include "core/forward/SatnogsForm.h"

#include "core/telemetry/IsoTimestamp.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>

namespace kavetra {

namespace {

constexpr std::string_view hexDigits = "0123456789ABCDEF";

// Writes value in decimal, zero-padded on the left to width: 42 with width 5 gives "00042". If
// to_chars fails, nothing is appended; 24 characters hold any long long.
void appendNumber(std::string& text, long long value, int width) {
    std::array<char, 24> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    const auto length = static_cast<int>(end - digits.data());
    if (error != std::errc()) {
        return;
    }
    text.append(static_cast<size_t>(std::max(0, width - length)), '0');
    text.append(digits.data(), end);
}

bool standsAsItIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

void appendEncoded(std::string& out, std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (standsAsItIs(c)) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // High half-byte first, then the low one: byte 0x2F becomes "%2F".
            out.push_back(hexDigits[c >> 4]);
            out.push_back(hexDigits[c & 0x0F]);
        }
    }
}

} // namespace

std::string frameHex(std::string_view frame) {
    std::string text;
    text.reserve(frame.size() * 2);
    for (const char ch : frame) {
        const auto c = static_cast<unsigned char>(ch);
        text.push_back(hexDigits[c >> 4]);
        text.push_back(hexDigits[c & 0x0F]);
    }
    return text;
}

std::string coordinateText(double degrees, char positive, char negative) {
    // Rounded to the 1.1 m that five decimals give; a value that rounds to zero is no
    // hemisphere's, so it takes the positive letter rather than "0.00000S".
    const long long hundredThousandths = std::llround(std::fabs(degrees) * 100000.0);
    std::string text;
    // 8.955644 rounds to 895564: the integer part 8, then the remainder 95564 padded to five
    // digits, so 1.00005 keeps its zeros as "1.00005".
    appendNumber(text, hundredThousandths / 100000, 1);
    text.push_back('.');
    appendNumber(text, hundredThousandths % 100000, 5);
    text.push_back(degrees < 0 && hundredThousandths != 0 ? negative : positive);
    return text;
}

FormFields satnogsFormFields(const SatnogsStation& station, const QueuedBeacon& beacon) {
    return {
        {"noradID", std::to_string(station.noradId)},
        {"source", station.callsign},
        {"timestamp", isoTimestamp(beacon.receivedAtMs)},
        {"frame", frameHex(beacon.frame)},
        {"locator", "longLat"},
        {"longitude", coordinateText(station.longitude, 'E', 'W')},
        {"latitude", coordinateText(station.latitude, 'N', 'S')},
        {"version", station.version},
    };
}

std::string formUrlEncode(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) {
            body.push_back('&');
        }
        appendEncoded(body, name);
        body.push_back('=');
        appendEncoded(body, value);
    }
    return body;
}

} // namespace kavetra
