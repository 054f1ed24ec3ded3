/*
 * Builds a plain-text report of a record's view texts and writes it to a file. tlmReportText puts
 * a header first, then pairs of channels side by side, each as caption, value and unit padded to
 * fixed widths. writeTlmFile writes that text and turns the outcome into a WriteResult with the
 * path and, on failure, the system's error text.
 */
#include "core/export/TlmReport.h"

#include "core/io/FileBytes.h"
#include "core/io/SystemError.h"
#include "core/telemetry/Conversions.h"

#include <cstdint>

namespace kavetra {

namespace {

constexpr std::string_view lineEnd = "\r\n";
constexpr std::string_view title = "KAVETRA Telemetry Decoder";
constexpr std::string_view credit = "Telemetry report of the record on screen";
constexpr std::string_view columnSeparator = " |  ";

// Column widths of a pair line. The right unit column is narrower than the left one: the line
// ends there.
constexpr std::int16_t captionWidth = 25;
constexpr std::int16_t valueWidth = 10;
constexpr std::int16_t leftUnitWidth = 10;
constexpr std::int16_t rightUnitWidth = 8;

void appendChannel(std::string& line, const RecordViewTexts& view, int channel,
                   std::int16_t unitWidth) {
    // The channel number indexes the view's three parallel arrays of captions, values and units.
    const auto index = static_cast<size_t>(channel);
    line.append(padRight(view.captions[index], captionWidth));
    line.append(padRight(view.values[index], valueWidth));
    line.append(padRight(view.units[index], unitWidth));
}

} // namespace

std::string tlmReportText(const RecordViewTexts& view) {
    std::string text;
    // Reserved ahead so that the appends below seldom need to grow the string.
    text.reserve(128 * 20);
    text.append(title).append("   ").append(credit).append(lineEnd);
    text.append(53, '=').append(lineEnd);
    text.append(lineEnd);
    // Pairs (0, 1) to (32, 33); the odd channel count leaves the last channel out.
    for (int left = 0; left + 1 < channelCount; left += 2) {
        appendChannel(text, view, left, leftUnitWidth);
        text.append(columnSeparator);
        appendChannel(text, view, left + 1, rightUnitWidth);
        text.append(lineEnd);
    }
    return text;
}

WriteResult writeTlmFile(const std::filesystem::path& path, const RecordViewTexts& view) {
    const int error = writeFileBytes(path, tlmReportText(view));
    // A zero from writeFileBytes means success, and only then is the error text left empty.
    return WriteResult{error == 0, path.string(),
                       error == 0 ? std::string() : systemErrorText(error)};
}

} // namespace kavetra
