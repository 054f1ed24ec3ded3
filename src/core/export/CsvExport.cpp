#include "core/export/CsvExport.h"

#include "core/export/DecimalDigits.h"

#include "core/io/FileBytes.h"
#include "core/io/SystemError.h"
#include "core/telemetry/ChannelTable.h"
#include "core/telemetry/Conversions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kavetra {

namespace {

constexpr std::string_view lineEnd = "\r\n";
// A record line is the clock text and 35 short numbers; a generous guess per line lets one
// reservation hold a full store in the common case.
constexpr size_t expectedLineLength = 24 + channelCount * 10;

// Below this magnitude value * 100 is off from the exact product by at most 2^-16, so a
// product that is clearly not near a half rounds to the same hundredths as the exact value.
constexpr double fastMagnitude = 1e9;
constexpr double halfMargin = 1e-4;
// Whole numbers below this magnitude (every value a beacon decodes to) are written from their
// integer digits.
constexpr double wholeMagnitude = 4294967296.0;

// The longest field that putFastNumberField writes: a minus sign, 10 digits, the separator (at
// most maxFastSeparator characters), two decimals and ";".
constexpr size_t maxFastSeparator = 4;
constexpr size_t maxFastField = 1 + 10 + maxFastSeparator + 3;

using digits::putWhole;

// The decimal separator and the two decimals with the field's ";".
char* putDecimals(char* out, std::string_view decimalSeparator, unsigned cents) {
    if (decimalSeparator.size() == 1) {
        *out++ = decimalSeparator.front();
    } else {
        std::memcpy(out, decimalSeparator.data(), decimalSeparator.size());
        out += decimalSeparator.size();
    }
    std::memcpy(out, &digits::pairs[2 * cents], 2);
    out[2] = ';';
    return out + 3;
}

// fixedText(value, 2, separator) and ";" written at out, in a way that a full store exports in a
// few milliseconds: the generic fixed-point conversion costs far more than integer digits.
// Returns the end, or nullptr (nothing written) for a value that needs the generic conversion.
char* putFastNumberField(char* out, double value, std::string_view decimalSeparator) {
    // The range test comes first: converting a double out of range is undefined. NaN fails it.
    if (!(value > -wholeMagnitude && value < wholeMagnitude)) {
        return nullptr;
    }
    // Most channel values are whole numbers: their text is the integer's digits and "00". -0
    // becomes 0 and so loses its minus sign, as in fixedText.
    const auto whole = static_cast<std::int64_t>(value);
    if (static_cast<double>(whole) == value) {
        *out = '-';
        out += whole < 0 ? 1 : 0;
        out = putWhole(out, static_cast<std::uint32_t>(whole < 0 ? -whole : whole));
        return putDecimals(out, decimalSeparator, 0);
    }
    if (!(value > -fastMagnitude && value < fastMagnitude)) {
        return nullptr;
    }
    const double scaled = value * 100.0;
    const double rounded = std::nearbyint(scaled);
    if (std::fabs(scaled - rounded) > 0.5 - halfMargin) {
        return nullptr;
    }
    const auto hundredths = static_cast<std::int64_t>(rounded);
    // A value that rounds to zero has no minus sign, as in fixedText.
    if (hundredths < 0) {
        *out++ = '-';
    }
    const auto magnitude = static_cast<std::uint64_t>(std::abs(hundredths));
    out = putWhole(out, static_cast<std::uint32_t>(magnitude / 100));
    return putDecimals(out, decimalSeparator, static_cast<unsigned>(magnitude % 100));
}

// The fields of a record whose values are all whole numbers below 2^32 in magnitude (every
// beacon's are), with a one-character decimal separator; nullptr when a value is not such (what
// lies at `out` may then be overwritten). Kept apart from the general loop so that the compiler
// keeps its loop, 35 rounds per line of an archive's table, in registers.
char* putWholeFields(char* out, const std::array<double, channelCount>& values, char separator) {
    // A whole number's field ends in the same four bytes.
    const char wholeEnd[4] = {separator, '0', '0', ';'};
    for (const double value : values) {
        // The range test comes first: converting a double out of range is undefined. NaN
        // fails it.
        if (!(value > -wholeMagnitude && value < wholeMagnitude)) {
            return nullptr;
        }
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) != value) {
            return nullptr;
        }
        // -0 becomes 0 and so loses its minus sign, as in fixedText.
        *out = '-';
        out += whole < 0 ? 1 : 0;
        out = putWhole(out, static_cast<std::uint32_t>(whole < 0 ? -whole : whole));
        std::memcpy(out, wholeEnd, 4);
        out += 4;
    }
    return out;
}

// A field that holds the separator, a quote or a line break would shift every later column for
// a spreadsheet: such a field is quoted, its quotes doubled. Every other field is written as it
// is.
bool needsQuotes(std::string_view text) {
    // A table look-up per character: the clock text of every line passes here.
    static constexpr std::array<bool, 256> special = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {';', '"', '\r', '\n'}) {
            table[c] = true;
        }
        return table;
    }();
    bool quoted = false;
    for (const char c : text) {
        quoted |= special[static_cast<unsigned char>(c)];
    }
    return quoted;
}

void appendTextField(std::string& out, std::string_view text) {
    if (!needsQuotes(text)) {
        out.append(text).push_back(';');
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.append("\";");
}

// The longest text field that goes into a line's stack buffer; longer ones (or quoted ones) are
// appended on their own.
constexpr size_t maxPlainText = 64;

// The text field at `out` when it can be written as it is and fits; nullptr when not.
char* putPlainText(char* out, std::string_view text) {
    if (text.size() > maxPlainText || needsQuotes(text)) {
        return nullptr;
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = ';';
    return out + text.size() + 1;
}

} // namespace

void appendCsvHeader(std::string& out, CsvColumns columns, PositionColumns positionColumns) {
    // Captions repeat across panels and are written as they are: the column is the channel.
    out.append(columns == CsvColumns::WithReceiveTime ? "time;rx;" : "time;");
    appendPositionHeader(out, positionColumns);
    for (const ChannelInfo& info : ChannelTable::all()) {
        appendTextField(out, info.caption);
    }
    out.append(lineEnd);
}

void appendCsvLine(std::string& out, const TelemetryRecord& record,
                   std::string_view decimalSeparator, CsvColumns columns,
                   PositionColumns positionColumns, const orbit::RecordPosition* position) {
    // The line is put together on the stack and appended at once: the texts when they are plain
    // (a clock text always is), the position, the numbers, the line end.
    char line[2 * (maxPlainText + 1) + maxPositionFields + channelCount * maxFastField +
              lineEnd.size()];
    char* end = putPlainText(line, record.rtcText);
    if (end != nullptr && columns == CsvColumns::WithReceiveTime) {
        end = putPlainText(end, record.rxTimeText);
    }
    if (end == nullptr) {
        end = line;
        appendTextField(out, record.rtcText);
        if (columns == CsvColumns::WithReceiveTime) {
            appendTextField(out, record.rxTimeText);
        }
    }
    if (positionColumns != PositionColumns::None) {
        if (decimalSeparator.size() > maxFastSeparator) {
            // Not to overrun the room on the stack: a separator this long is written apart.
            out.append(line, end);
            end = line;
            std::string fields(6 * (40 + decimalSeparator.size()), '\0');
            fields.resize(static_cast<size_t>(
                putPositionFields(fields.data(), positionColumns, position, decimalSeparator) -
                fields.data()));
            out.append(fields);
        } else {
            end = putPositionFields(end, positionColumns, position, decimalSeparator);
        }
    }
    char* fieldsEnd = nullptr;
    if (decimalSeparator.size() == 1) {
        fieldsEnd = putWholeFields(end, record.channelValues, decimalSeparator.front());
    }
    if (fieldsEnd == nullptr) {
        const bool fastSeparator = decimalSeparator.size() <= maxFastSeparator;
        for (double value : record.channelValues) {
            char* fieldEnd =
                fastSeparator ? putFastNumberField(end, value, decimalSeparator) : nullptr;
            if (fieldEnd != nullptr) {
                end = fieldEnd;
                continue;
            }
            out.append(line, end);
            end = line;
            out.append(fixedText(value, 2, decimalSeparator)).push_back(';');
        }
        fieldsEnd = end;
    }
    std::memcpy(fieldsEnd, lineEnd.data(), lineEnd.size());
    out.append(line, fieldsEnd + lineEnd.size());
}

std::string csvExportText(const RecordStore& store, std::string_view decimalSeparator) {
    std::string text;
    const int count = store.recordCount();
    text.reserve(expectedLineLength * (static_cast<size_t>(count) + 1));
    appendCsvHeader(text);
    for (int n = 1; n <= count; ++n) {
        appendCsvLine(text, store.recordAt(n), decimalSeparator);
    }
    return text;
}

WriteResult writeCsvFile(const std::filesystem::path& path, const RecordStore& store,
                         std::string_view decimalSeparator) {
    const int error = writeFileBytes(path, csvExportText(store, decimalSeparator));
    return WriteResult{error == 0, path.string(),
                       error == 0 ? std::string() : systemErrorText(error)};
}

} // namespace kavetra
