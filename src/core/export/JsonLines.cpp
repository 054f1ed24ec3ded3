#include "core/export/JsonLines.h"

#include "core/export/DecimalDigits.h"
#include "core/export/PositionFields.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace kavetra {

namespace {

// The lines are what nlohmann::json's dump() writes for the object; they are put together by
// hand because dump() costs several microseconds a line, more than all the rest of a whole
// archive's run. Whatever is not written here the common way goes through nlohmann::json.

// How a byte of a text is written: as it is, or not (escaped, or as two UTF-8 bytes).
constexpr std::array<bool, 256> plainBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0x20; c < 0x80; ++c) {
        table[c] = c != '"' && c != '\\';
    }
    return table;
}();

// The most characters that a text's byte takes as JSON (\u00xx).
constexpr size_t longestEscape = 6;

// A text as a JSON string, quotes included, written at out: its bytes as Latin-1 characters in
// UTF-8, escaped the way dump() escapes (short forms, \u00xx in lower case for other control
// characters). Writes at most 2 + longestEscape * text.size() characters.
char* putString(char* out, std::string_view text) {
    *out++ = '"';
    // Every byte is looked at, without a branch per byte: nearly every text is plain.
    bool plain = true;
    for (const char c : text) {
        plain &= plainBytes[static_cast<unsigned char>(c)];
    }
    if (plain) {
        std::memcpy(out, text.data(), text.size());
        out += text.size();
        *out++ = '"';
        return out;
    }
    static constexpr char hex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (plainBytes[code]) {
            *out++ = c;
            continue;
        }
        if (code >= 0x80) {
            *out++ = static_cast<char>(0xC0 | code >> 6);
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
            continue;
        }
        *out++ = '\\';
        switch (code) {
        case '"':
        case '\\':
            *out++ = c;
            break;
        case '\b':
            *out++ = 'b';
            break;
        case '\t':
            *out++ = 't';
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\f':
            *out++ = 'f';
            break;
        case '\r':
            *out++ = 'r';
            break;
        default:
            std::memcpy(out, "u00", 3);
            out[3] = hex[code >> 4];
            out[4] = hex[code & 0x0F];
            out += 5;
            break;
        }
    }
    *out++ = '"';
    return out;
}

char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Whole numbers below this magnitude are written as dump() writes them: their digits and ".0".
// From 1e15 on dump() takes the exponent form.
constexpr double wholeMagnitude = 1e15;
// The most characters of a value and its comma: dump()'s longest double is 24 characters
// ("-1.7976931348623157e+308").
constexpr size_t longestValue = 32;

// The values with their commas when all are whole numbers below 2^32 in magnitude, not -0
// (every beacon's are); nullptr when not (what lies at out may then be overwritten). Kept apart
// from the general loop so that the compiler keeps its loop, 35 rounds per line, in registers.
char* putWholeValues(char* out, const std::array<double, channelCount>& values) {
    constexpr double smallMagnitude = 4294967296.0;
    for (const double value : values) {
        // The range test comes first: converting a double out of range is undefined. NaN
        // fails it.
        if (!(value > -smallMagnitude && value < smallMagnitude)) {
            return nullptr;
        }
        const auto whole = static_cast<std::int64_t>(value);
        // -0 is whole too, but dump() writes its sign.
        if (static_cast<double>(whole) != value || (whole == 0 && std::signbit(value))) {
            return nullptr;
        }
        *out = '-';
        out += whole < 0 ? 1 : 0;
        out = digits::putWhole(out, static_cast<std::uint32_t>(whole < 0 ? -whole : whole));
        std::memcpy(out, ".0,", 3);
        out += 3;
    }
    return out;
}

// The values as dump() writes the array, "]}" and the line end, written at out; every value a
// beacon decodes to is a whole number. Writes at most 3 + channelCount * longestValue
// characters.
char* putValues(char* out, const TelemetryRecord& record) {
    *out++ = '[';
    if (char* end = putWholeValues(out, record.channelValues)) {
        // The last comma becomes the array's end.
        std::memcpy(end - 1, "]}\n", 3);
        return end + 2;
    }
    for (const double value : record.channelValues) {
        if (value > -wholeMagnitude && value < wholeMagnitude) {
            const auto whole = static_cast<std::int64_t>(value);
            // -0 is whole too, but dump() writes its sign.
            if (static_cast<double>(whole) == value && (whole != 0 || !std::signbit(value))) {
                *out = '-';
                out += whole < 0 ? 1 : 0;
                const std::uint64_t magnitude = whole < 0 ? 0 - static_cast<std::uint64_t>(whole)
                                                          : static_cast<std::uint64_t>(whole);
                out = magnitude <= 0xFFFFFFFF
                          ? digits::putWhole(out, static_cast<std::uint32_t>(magnitude))
                          : std::to_chars(out, out + 16, magnitude).ptr;
                std::memcpy(out, ".0,", 3);
                out += 3;
                continue;
            }
        }
        const std::string text = nlohmann::json(value).dump();
        out = put(out, std::string_view(text).substr(0, longestValue - 1));
        *out++ = ',';
    }
    // The last comma becomes the array's end.
    std::memcpy(out - 1, "]}\n", 3);
    return out + 2;
}

} // namespace

void appendJsonLineStart(std::string& out, long long recordNumber) {
    char buffer[32] = "{\"record\":";
    constexpr size_t prefix = 10;
    char* end = std::to_chars(buffer + prefix, buffer + sizeof buffer, recordNumber).ptr;
    out.append(buffer, end);
}

void appendJsonLineRest(std::string& out, const TelemetryRecord& record,
                        const orbit::RecordPosition* position) {
    // The line is put together in one piece and appended at once: in room on the stack, which
    // a line of a beacon fits into; a record with long texts takes room of its own.
    const size_t most = 64 +
                        longestEscape * (record.rtcText.size() + record.subsystemFlags.size() +
                                         record.rxTimeText.size()) +
                        maxJsonPosition + 3 + channelCount * longestValue;
    char room[2048];
    std::unique_ptr<char[]> largeRoom;
    char* const begin =
        most <= sizeof room ? room : (largeRoom = std::make_unique<char[]>(most)).get();
    char* end = put(begin, ",\"rtc\":");
    end = putString(end, record.rtcText);
    end = put(end, ",\"flags\":");
    end = putString(end, record.subsystemFlags);
    end = put(end, ",\"rx\":");
    end = putString(end, record.rxTimeText);
    if (position != nullptr) {
        end = putJsonPosition(end, *position);
    }
    end = put(end, ",\"values\":");
    end = putValues(end, record);
    out.append(begin, end);
}

void appendJsonLine(std::string& out, const TelemetryRecord& record, long long recordNumber,
                    const orbit::RecordPosition* position) {
    appendJsonLineStart(out, recordNumber);
    appendJsonLineRest(out, record, position);
}

std::string jsonLine(const TelemetryRecord& record, long long recordNumber,
                     const orbit::RecordPosition* position) {
    std::string text;
    appendJsonLine(text, record, recordNumber, position);
    return text;
}

std::string jsonLines(const RecordStore& store) {
    std::string text;
    for (int n = 1; n <= store.recordCount(); ++n) {
        appendJsonLine(text, store.recordAt(n), n);
    }
    return text;
}

void addHeardBy(std::string& line, const std::vector<std::string>& names) {
    // The line ends in "}\n": the field goes before the closing brace.
    const size_t close = line.rfind('}');
    if (close == std::string::npos) {
        return;
    }
    line.insert(close, ",\"heard_by\":" + nlohmann::json(names).dump());
}

} // namespace kavetra
