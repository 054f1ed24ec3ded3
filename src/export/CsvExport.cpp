#include "export/CsvExport.h"

#include "model/ChannelTable.h"
#include "model/Conversions.h"
#include "sources/FileBytes.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

// fixedText(value, 2, separator) and ";", in a way that a full store exports in a few
// milliseconds: the generic fixed-point conversion costs far more than integer digits.
void appendNumberField(std::string& out, double value, std::string_view decimalSeparator) {
    const double scaled = value * 100.0;
    const double rounded = std::nearbyint(scaled);
    if (!(std::fabs(value) < fastMagnitude) || std::fabs(scaled - rounded) > 0.5 - halfMargin) {
        out.append(fixedText(value, 2, decimalSeparator)).push_back(';');
        return;
    }
    const auto hundredths = static_cast<std::int64_t>(rounded);
    // A value that rounds to zero has no minus sign, as in fixedText.
    if (hundredths < 0) {
        out.push_back('-');
    }
    const std::int64_t magnitude = std::abs(hundredths);
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude / 100).ptr;
    out.append(digits, end);
    out.append(decimalSeparator);
    const auto cents = static_cast<int>(magnitude % 100);
    out.push_back(static_cast<char>('0' + cents / 10));
    out.push_back(static_cast<char>('0' + cents % 10));
    out.push_back(';');
}

// A field that holds the separator, a quote or a line break would shift every later column for
// a spreadsheet: such a field is quoted, its quotes doubled. Every other field is written as it
// is.
void appendTextField(std::string& out, std::string_view text) {
    if (text.find_first_of(";\"\r\n") == std::string_view::npos) {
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

} // namespace

std::string csvExportText(const RecordStore& store, std::string_view decimalSeparator) {
    std::string text;
    const int count = store.recordCount();
    text.reserve(expectedLineLength * (static_cast<size_t>(count) + 1));

    // Captions repeat across panels and are written as they are: the column is the channel.
    text.append("time;");
    for (const ChannelInfo& info : ChannelTable::all()) {
        appendTextField(text, info.caption);
    }
    text.append(lineEnd);

    for (int n = 1; n <= count; ++n) {
        const TelemetryRecord& record = store.recordAt(n);
        appendTextField(text, record.rtcText);
        for (double value : record.channelValues) {
            appendNumberField(text, value, decimalSeparator);
        }
        text.append(lineEnd);
    }
    return text;
}

WriteResult writeCsvFile(const std::filesystem::path& path, const RecordStore& store,
                         std::string_view decimalSeparator) {
    std::string error = writeFileBytes(path, csvExportText(store, decimalSeparator));
    return WriteResult{error.empty(), path.string(), std::move(error)};
}

} // namespace kavetra
