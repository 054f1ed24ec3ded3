#include "core/readers/SatnogsCsvReader.h"

#include "core/io/FileReader.h"
#include "core/io/SystemError.h"
#include "core/io/TextLines.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/RecordSink.h"

#include <algorithm>
#include <array>
#include <string>

namespace kavetra {

namespace {

// Character positions of a line, counted from 0: the time, then one separator, then the frame.
constexpr size_t timeLength = 19;
constexpr size_t frameStart = 20;
// The frame's first two bytes are its header; the payload starts with its third byte.
constexpr size_t headerDigits = 4;

constexpr std::array<signed char, 256> makeDigitValues() {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i) {
        values['0' + i] = static_cast<signed char>(i);
    }
    for (int i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<signed char>(10 + i);
        values['a' + i] = static_cast<signed char>(10 + i);
    }
    return values;
}

constexpr std::array<signed char, 256> digitValues = makeDigitValues();

int digitValue(char c) {
    return digitValues[static_cast<unsigned char>(c)];
}

// parseHex of one or two characters, read through a table because it runs for every byte of
// every frame. Its prefixes need no handling here: "0x" and "&H" read as 0 either way. Digits
// count up to the first non-digit, so "1G" is 1 and "G1" is 0.
unsigned char pairValue(std::string_view pair) {
    const int high = digitValue(pair[0]);
    if (high < 0) {
        return 0;
    }
    const int low = pair.size() > 1 ? digitValue(pair[1]) : -1;
    return static_cast<unsigned char>(low < 0 ? high : high * 16 + low);
}

// A line as the export writes it: "yyyy-MM-dd HH:mm:ss|" and hexadecimal digits.
bool hasExportShape(std::string_view line) {
    if (line.size() <= frameStart || line[timeLength] != '|' || line[4] != '-' || line[7] != '-' ||
        line[10] != ' ' || line[13] != ':' || line[16] != ':') {
        return false;
    }
    for (char c : line.substr(frameStart)) {
        if (digitValue(c) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

ImportResult readSatnogsCsv(const std::filesystem::path& path, ReadingContext& context) {
    FileReader file(path);
    if (!file.isOpen()) {
        return ImportResult::cannotOpen(path.string(), systemErrorText(file.error()));
    }
    return readSatnogsCsv(file, context);
}

ImportResult readSatnogsCsvText(std::string_view content, ReadingContext& context) {
    MemorySource source(content);
    return readSatnogsCsv(source, context);
}

ImportResult readSatnogsCsv(ByteSource& source, ReadingContext& context) {
    ImportResult result;
    // One buffer for all lines: a large export must not cost an allocation per frame.
    std::string frameBytes;
    frameBytes.reserve(128);

    TextLineReader lines(source);
    std::string_view line;
    while (lines.next(line)) {
        ++result.framesRead;
        // Nothing in the line is checked: every line, blank ones too, becomes a record.
        context.receiveTimeText.assign(line.substr(0, timeLength));
        context.receiveTimeText.append(" UTC");

        // The header's bytes too: a consumer of the records tells copies by the whole frame.
        frameBytes.clear();
        const std::string_view frame =
            line.size() > frameStart ? line.substr(frameStart) : std::string_view{};
        for (size_t k = 0; k < frame.size(); k += 2) {
            // substr takes a lone last digit when the count is odd; it forms a byte by itself.
            frameBytes.push_back(static_cast<char>(pairValue(frame.substr(k, 2))));
        }
        const std::string_view payload =
            std::string_view(frameBytes).substr(std::min(frameBytes.size(), headerDigits / 2));

        switch (decodeBeacon(payload, context)) {
        case DecodeStatus::StoreFull:
            ++result.notStored;
            break;
        case DecodeStatus::ShortPayload:
            // A short frame still leaves its record with what could be decoded.
            ++result.shortPayloads;
            ++result.recordsAdded;
            handOverNewestRecord(context, frameBytes);
            break;
        case DecodeStatus::Complete:
            ++result.recordsAdded;
            if (!hasExportShape(line)) {
                ++result.foreignLines;
            }
            handOverNewestRecord(context, frameBytes);
            break;
        }
    }
    result.linesCut = lines.linesCut();
    result.noteFailureOf(source);
    return result;
}

} // namespace kavetra
