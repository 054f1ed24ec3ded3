#include "core/export/JsonLines.h"

#include "core/export/DecimalDigits.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// A text as a JSON string, quotes included: its bytes as Latin-1 characters in UTF-8, escaped
// the way dump() escapes (short forms, \u00xx in lower case for other control characters).
void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    bool plain = true;
    for (const char c : text) {
        plain = plain && plainBytes[static_cast<unsigned char>(c)];
    }
    if (plain) {
        out.append(text);
        out.push_back('"');
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (plainBytes[code]) {
            out.push_back(c);
            continue;
        }
        if (code >= 0x80) {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            continue;
        }
        out.push_back('\\');
        switch (code) {
        case '"':
        case '\\':
            out.push_back(c);
            break;
        case '\b':
            out.push_back('b');
            break;
        case '\t':
            out.push_back('t');
            break;
        case '\n':
            out.push_back('n');
            break;
        case '\f':
            out.push_back('f');
            break;
        case '\r':
            out.push_back('r');
            break;
        default:
            out.append("u00");
            out.push_back(hex[code >> 4]);
            out.push_back(hex[code & 0x0F]);
            break;
        }
    }
    out.push_back('"');
}

// Whole numbers below this magnitude are written as dump() writes them: their digits and ".0".
// From 1e15 on dump() takes the exponent form.
constexpr double wholeMagnitude = 1e15;

// The values as dump() writes the array, "]}" and the line end; every value a beacon decodes to
// is a whole number.
void appendValues(std::string& out, const TelemetryRecord& record) {
    constexpr size_t longestWhole = 1 + 15 + 2 + 1;
    char buffer[channelCount * longestWhole + 8];
    char* end = buffer;
    *end++ = '[';
    for (const double value : record.channelValues) {
        if (value > -wholeMagnitude && value < wholeMagnitude) {
            const auto whole = static_cast<std::int64_t>(value);
            // -0 is whole too, but dump() writes its sign.
            if (static_cast<double>(whole) == value && (whole != 0 || !std::signbit(value))) {
                *end = '-';
                end += whole < 0 ? 1 : 0;
                const std::uint64_t magnitude = whole < 0 ? 0 - static_cast<std::uint64_t>(whole)
                                                          : static_cast<std::uint64_t>(whole);
                end = magnitude <= 0xFFFFFFFF
                          ? digits::putWhole(end, static_cast<std::uint32_t>(magnitude))
                          : std::to_chars(end, end + 16, magnitude).ptr;
                std::memcpy(end, ".0,", 3);
                end += 3;
                continue;
            }
        }
        out.append(buffer, end);
        end = buffer;
        out.append(nlohmann::json(value).dump()).push_back(',');
    }
    // The last comma becomes the array's end.
    if (end != buffer) {
        --end;
    } else {
        out.pop_back();
    }
    std::memcpy(end, "]}\n", 3);
    end += 3;
    out.append(buffer, end);
}

} // namespace

void appendJsonLineStart(std::string& out, long long recordNumber) {
    char buffer[32] = "{\"record\":";
    constexpr size_t prefix = 10;
    char* end = std::to_chars(buffer + prefix, buffer + sizeof buffer, recordNumber).ptr;
    out.append(buffer, end);
}

void appendJsonLineRest(std::string& out, const TelemetryRecord& record) {
    out.append(",\"rtc\":");
    appendString(out, record.rtcText);
    out.append(",\"flags\":");
    appendString(out, record.subsystemFlags);
    out.append(",\"rx\":");
    appendString(out, record.rxTimeText);
    out.append(",\"values\":");
    appendValues(out, record);
}

void appendJsonLine(std::string& out, const TelemetryRecord& record, long long recordNumber) {
    appendJsonLineStart(out, recordNumber);
    appendJsonLineRest(out, record);
}

std::string jsonLine(const TelemetryRecord& record, long long recordNumber) {
    std::string text;
    appendJsonLine(text, record, recordNumber);
    return text;
}

std::string jsonLines(const RecordStore& store) {
    std::string text;
    for (int n = 1; n <= store.recordCount(); ++n) {
        appendJsonLine(text, store.recordAt(n), n);
    }
    return text;
}

} // namespace kavetra
