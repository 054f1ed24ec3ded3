#include "sources/KissLogReader.h"

#include "model/BeaconDecoder.h"
#include "model/Conversions.h"
#include "sources/FileBytes.h"
#include "sources/Kiss.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace kavetra {

namespace {

constexpr size_t beaconFrameSize = 93;
constexpr size_t binaryTimestampSize = 9;
// A text timestamp is the 27 characters that end with the first "UTC"; one that starts
// earlier in the frame than this cannot hold a whole receive time and is ignored.
constexpr size_t receiveTimeLength = 27;
constexpr size_t earliestUtcIndex = receiveTimeLength - 3;

// The length line is the hot path of a big log: format it on the stack.
void appendLengthLine(DiagnosticLog& diagnostics, size_t length) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
    diagnostics.appendLine(std::string_view(digits, static_cast<size_t>(end - digits)));
}

void assignBinaryReceiveTime(std::string& receiveTimeText, std::string_view frame) {
    std::uint64_t ms = 0;
    for (size_t i = 1; i < binaryTimestampSize; ++i) {
        ms = (ms << 8) | static_cast<unsigned char>(frame[i]);
    }
    assignDateTimeText(receiveTimeText, unixSecondsToDate(static_cast<std::int64_t>(ms / 1000)));
    char digits[4];
    const auto end = std::to_chars(digits, digits + sizeof digits, ms % 1000).ptr;
    receiveTimeText += '.';
    receiveTimeText.append(digits, static_cast<size_t>(end - digits));
    receiveTimeText += " UTC";
}

void applyTimestamp(std::string_view frame, std::string& receiveTimeText) {
    if (frame.size() == binaryTimestampSize) {
        assignBinaryReceiveTime(receiveTimeText, frame);
        return;
    }
    const size_t utc = frame.find("UTC");
    if (utc == std::string_view::npos || utc < earliestUtcIndex) {
        return;
    }
    receiveTimeText.assign(frame.substr(utc - earliestUtcIndex, receiveTimeLength));
}

} // namespace

ImportResult readKissLog(std::string_view bytes, ReadingContext& context) {
    ImportResult result;
    // A beacon's hex dump takes twice its bytes: grow the log once instead of many times, but
    // geometrically, or reading many small daily logs would copy the whole log for each one.
    std::string& log = context.diagnostics.buffer();
    const size_t needed = log.size() + 2 * bytes.size();
    if (needed > log.capacity()) {
        log.reserve(std::max(needed, 2 * log.capacity()));
    }
    // Escaped frames are rare; the others are looked at in place, without a copy.
    std::string unescaped;
    size_t pos = 0;
    while (pos < bytes.size()) {
        // A first byte other than FEND lies outside any frame: it and the bytes up to the next
        // FEND are skipped, leaving an empty frame text.
        std::string_view frame;
        const bool opensFrame = static_cast<unsigned char>(bytes[pos]) == FEND;
        ++pos;
        size_t close = bytes.find(static_cast<char>(FEND), pos);
        if (close == std::string_view::npos) {
            close = bytes.size();
        }
        if (opensFrame) {
            frame = bytes.substr(pos, close - pos);
            if (frame.find(static_cast<char>(FESC)) != std::string_view::npos) {
                unescaped = unescapeKiss(frame);
                frame = unescaped;
            }
        }
        // Past the closing FEND, or past the end when the frame was cut off.
        pos = close + 1;

        appendLengthLine(context.diagnostics, frame.size());
        if (!frame.empty() && static_cast<unsigned char>(frame[0]) == timestampCommand) {
            applyTimestamp(frame, context.receiveTimeText);
        }
        if (frame.size() == beaconFrameSize) {
            if (decodeBeacon(frame.substr(3), context) == DecodeStatus::StoreFull) {
                ++result.notStored;
            } else {
                ++result.recordsAdded;
            }
        }
    }
    return result;
}

ImportResult readKissLogFile(const std::filesystem::path& path, ReadingContext& context) {
    const std::optional<std::string> bytes = readFileBytes(path);
    if (!bytes) {
        return ImportResult::cannotOpen(path.string());
    }
    return readKissLog(*bytes, context);
}

} // namespace kavetra
