#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kavetra {

// How far the daily JSON logs got: the receive time of their newest line, how many lines at its
// end share that millisecond, and its record number.
struct JsonLogMark {
    std::int64_t receivedAtMs = 0;
    int linesInMillisecond = 0;
    long long recordNumber = 0;
};

// The newest line of the daily JSON logs in `folder` for the UTC days from `fromMs` to `toMs`
// (the newest day's log that holds a line); nothing when there is none. Only the end of the file
// is read.
std::optional<JsonLogMark> lastJsonLogMark(const std::filesystem::path& folder, std::int64_t fromMs,
                                           std::int64_t toMs);

} // namespace kavetra
