#include "core/readers/TextDumpReader.h"

#include "core/io/FileReader.h"
#include "core/io/SystemError.h"
#include "core/io/TextLines.h"
#include "core/telemetry/RecordSink.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace kavetra {

namespace {

constexpr std::string_view blockStart = "AIS:";
constexpr std::string_view adcsMark = "ADCS";

// What a line of a block (from its second line on) holds. Lines are taken by position,
// whatever they say; labels and units are only removed, never checked.
enum class LineKind { Skipped, Number, ClockText };

struct BlockLine {
    LineKind kind;
    int channel;
    std::string_view label;
    // Removed before the label: a unit that would otherwise stand between label and number.
    std::string_view unit;
};

// Block lines 2 to 20, in order.
constexpr std::array<BlockLine, 19> valueLines{{
    {LineKind::Number, 14, "Boot count:", {}},
    {LineKind::Number, 15, "Unique MSSI:", {}},
    {LineKind::Skipped, 0, {}, {}},
    {LineKind::Number, 0, "Boot count:", {}},
    {LineKind::Number, 1, "Packets received:", {}},
    {LineKind::Number, 2, "Packets send:", {}},
    {LineKind::Number, 3, "Latest rssi:", {}},
    {LineKind::Number, 4, "Latest bit corrections:", {}},
    {LineKind::Number, 5, "Latest byte corrections:", {}},
    {LineKind::Skipped, 0, {}, {}},
    {LineKind::Number, 6, "Boot count:", {}},
    {LineKind::Number, 7, "Up time:", "seconds"},
    {LineKind::ClockText, 0, "Real time clock:", {}},
    {LineKind::Number, 8, "Battery voltage:", "mV"},
    {LineKind::Number, 9, "Cell difference:", "mV"},
    {LineKind::Number, 10, "Battery current:", "mA"},
    {LineKind::Number, 11, "Solar power:", {}},
    {LineKind::Number, 12, "Temperature:", "C"},
    {LineKind::Number, 13, "PA temperature:", "C"},
}};

constexpr int stateChannel = 16;
constexpr int bdotXChannel = 17;
constexpr int bdotAxes = 3;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Every occurrence, left to right; what a removal joins together is not searched again.
void removeAll(std::string& text, std::string_view part) {
    if (part.empty()) {
        return;
    }
    // Left to right; what a removal joins is not searched again. The kept pieces move down in
    // place, behind the search, so every search still sees the original text.
    size_t read = text.find(part);
    if (read == std::string::npos) {
        return;
    }
    size_t write = read;
    while (read != std::string::npos) {
        read += part.size();
        const size_t next = text.find(part, read);
        const size_t end = next == std::string::npos ? text.size() : next;
        std::copy(text.begin() + static_cast<std::ptrdiff_t>(read),
                  text.begin() + static_cast<std::ptrdiff_t>(end),
                  text.begin() + static_cast<std::ptrdiff_t>(write));
        write += end - read;
        read = next;
    }
    text.resize(write);
}

void trimBlanks(std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

// The line without TABs, unit and label, and without blanks around what is left.
void valueText(std::string& out, std::string_view line, const BlockLine& blockLine) {
    out.assign(line);
    removeAll(out, "\t");
    removeAll(out, blockLine.unit);
    removeAll(out, blockLine.label);
    trimBlanks(out);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

enum class BlockEnd { Complete, NextBlockStarts, FileEnded, TooFewCommas };

// Reads block lines 2 to 23 (the block's first line has been read) into the record. The record
// keeps whatever was read before a line was missing. NextBlockStarts: line 21 is the first line
// of the next block, and `line` holds it.
BlockEnd readBlock(TextLineReader& lines, TelemetryRecord& record, std::string& scratch,
                   std::string_view& line) {
    for (const BlockLine& blockLine : valueLines) {
        if (!lines.next(line)) {
            return BlockEnd::FileEnded;
        }
        if (blockLine.kind == LineKind::Skipped) {
            continue;
        }
        valueText(scratch, line, blockLine);
        if (blockLine.kind == LineKind::ClockText) {
            record.rtcText = scratch;
        } else {
            record.channelValues[static_cast<size_t>(blockLine.channel)] = leadingNumber(scratch);
        }
    }

    // A file that ends where line 21 would stand ends with a complete block without ADCS part.
    if (!lines.next(line)) {
        return BlockEnd::Complete;
    }
    if (!contains(line, adcsMark)) {
        // A block without ADCS part may be followed at once by the next block: taking its
        // first line as this block's last would lose the whole next block.
        return contains(line, blockStart) ? BlockEnd::NextBlockStarts : BlockEnd::Complete;
    }
    if (!lines.next(line)) {
        return BlockEnd::FileEnded;
    }
    valueText(scratch, line, {LineKind::Number, stateChannel, "State:", {}});
    record.channelValues[stateChannel] = leadingNumber(scratch);

    if (!lines.next(line)) {
        return BlockEnd::FileEnded;
    }
    scratch.assign(line);
    removeAll(scratch, "\t");
    removeAll(scratch, "Bdot:");
    removeAll(scratch, "(");
    removeAll(scratch, ")");
    // The axes are taken in order, so a line with too few commas keeps the axes it has.
    std::string_view parts = scratch;
    for (int axis = 0; axis < bdotAxes; ++axis) {
        const size_t comma = parts.find(',');
        record.channelValues[static_cast<size_t>(bdotXChannel + axis)] =
            leadingNumber(parts.substr(0, comma));
        if (comma == std::string_view::npos) {
            return axis == bdotAxes - 1 ? BlockEnd::Complete : BlockEnd::TooFewCommas;
        }
        parts.remove_prefix(comma + 1);
    }
    return BlockEnd::Complete;
}

// The blocks that start from here to the end of the content, the current one included; they
// are walked like stored blocks so that an "AIS:" line inside a block does not count.
std::int64_t countBlocksFrom(TextLineReader& lines, std::string& scratch) {
    TelemetryRecord discarded;
    std::int64_t blocks = 0;
    std::string_view line;
    bool atBlockStart = true;
    while (atBlockStart) {
        ++blocks;
        switch (readBlock(lines, discarded, scratch, line)) {
        case BlockEnd::NextBlockStarts:
            continue;
        case BlockEnd::FileEnded:
            return blocks;
        case BlockEnd::Complete:
        case BlockEnd::TooFewCommas:
            break;
        }
        atBlockStart = false;
        while (lines.next(line)) {
            if (contains(line, blockStart)) {
                atBlockStart = true;
                break;
            }
        }
    }
    return blocks;
}

std::string_view errorDescription(TextDumpError error) {
    switch (error) {
    case TextDumpError::None:
        break;
    case TextDumpError::CannotOpen:
        return "The file cannot be opened: ";
    case TextDumpError::EmptyFile:
        return "The file is empty.";
    case TextDumpError::EndsInsideBlock:
        return "The file ends inside a block.";
    case TextDumpError::BdotTooFewCommas:
        return "A Bdot line holds fewer than two commas.";
    case TextDumpError::StoreFull:
        return "The record store is full; further blocks were not stored.";
    case TextDumpError::ReadFailed:
        return "The file could not be read to its end: ";
    }
    return {};
}

void fail(ImportResult& result, TextDumpError error, std::string_view detail = {}) {
    const int number = static_cast<int>(error);
    switch (error) {
    case TextDumpError::CannotOpen:
        result.status = ImportStatus::CannotOpen;
        break;
    case TextDumpError::ReadFailed:
        result.status = ImportStatus::ReadError;
        break;
    default:
        result.status = ImportStatus::Failed;
        break;
    }
    result.errorNumber = number;
    result.message = "The following error occured: \r\nError # ";
    result.message += std::to_string(number);
    result.message += "\r\n";
    result.message += errorDescription(error);
    result.message += detail;
}

} // namespace

double leadingNumber(std::string_view text) {
    // Blanks, TABs and LFs do not count anywhere, so the number is gathered without them.
    std::string number;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n') {
            number.push_back(c);
        }
    }

    size_t end = 0;
    bool negative = false;
    if (end < number.size() && (number[end] == '+' || number[end] == '-')) {
        negative = number[end] == '-';
        ++end;
    }
    const size_t mantissaStart = end;
    bool anyDigit = false;
    bool pointSeen = false;
    while (end < number.size()) {
        if (isDigit(number[end])) {
            anyDigit = true;
        } else if (number[end] == '.' && !pointSeen) {
            pointSeen = true;
        } else {
            break;
        }
        ++end;
    }
    if (!anyDigit) {
        return 0.0;
    }
    if (end < number.size() && (number[end] == 'E' || number[end] == 'e')) {
        size_t exponentEnd = end + 1;
        if (exponentEnd < number.size() &&
            (number[exponentEnd] == '+' || number[exponentEnd] == '-')) {
            ++exponentEnd;
        }
        const size_t exponentDigits = exponentEnd;
        while (exponentEnd < number.size() && isDigit(number[exponentEnd])) {
            ++exponentEnd;
        }
        if (exponentEnd > exponentDigits) {
            end = exponentEnd;
        }
    }

    // The sign is applied here: from_chars takes no '+'.
    double magnitude = 0.0;
    const char* first = number.data() + mantissaStart;
    const auto [ptr, ec] = std::from_chars(first, number.data() + end, magnitude);
    if (ec != std::errc{} || magnitude == 0.0) {
        // Beyond the range of a double counts as no number, like unreadable text.
        return 0.0;
    }
    return negative ? -magnitude : magnitude;
}

ImportResult readTextDump(const std::filesystem::path& path, ReadingContext& context) {
    FileReader file(path);
    if (!file.isOpen()) {
        ImportResult result;
        result.reason = systemErrorText(file.error());
        fail(result, TextDumpError::CannotOpen, path.string() + ": " + result.reason);
        return result;
    }
    return readTextDump(file, context);
}

ImportResult readTextDumpText(std::string_view content, ReadingContext& context) {
    MemorySource source(content);
    return readTextDump(source, context);
}

namespace {

ImportResult readBlocks(TextLineReader& lines, ReadingContext& context) {
    ImportResult result;
    std::string scratch;
    std::string_view line;
    if (!lines.next(line)) {
        fail(result, TextDumpError::EmptyFile);
        return result;
    }
    // Lines outside blocks (headers, blank lines, frame dumps) are passed over.
    bool haveLine = true;
    while (haveLine) {
        if (!contains(line, blockStart)) {
            haveLine = lines.next(line);
            continue;
        }
        TelemetryRecord* record = context.store.appendRecord();
        if (record == nullptr) {
            result.notStored = countBlocksFrom(lines, scratch);
            fail(result, TextDumpError::StoreFull);
            return result;
        }
        ++result.recordsAdded;
        ++result.framesRead;
        const BlockEnd end = readBlock(lines, *record, scratch, line);
        // An unfinished block is a record too, with what was read of it.
        handOverNewestRecord(context, {});
        switch (end) {
        case BlockEnd::Complete:
            haveLine = lines.next(line);
            break;
        case BlockEnd::NextBlockStarts:
            break;
        case BlockEnd::FileEnded:
            fail(result, TextDumpError::EndsInsideBlock);
            return result;
        case BlockEnd::TooFewCommas:
            fail(result, TextDumpError::BdotTooFewCommas);
            return result;
        }
    }
    return result;
}

} // namespace

ImportResult readTextDump(ByteSource& source, ReadingContext& context) {
    TextLineReader lines(source);
    ImportResult result = readBlocks(lines, context);
    result.linesCut = lines.linesCut();
    // A failing read ends the lines early; what that looked like to the blocks does not count.
    if (source.failed()) {
        const bool nothingRead = source.bytesRead() == 0;
        const std::string reason = systemErrorText(source.error());
        fail(result, nothingRead ? TextDumpError::CannotOpen : TextDumpError::ReadFailed,
             nothingRead ? source.name() + ": " + reason : reason);
        result.reason = reason;
    }
    return result;
}

} // namespace kavetra
