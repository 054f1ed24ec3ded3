#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavetra {

// Milliseconds since 1970-01-01 00:00 UTC.
using UtcMilliseconds = std::int64_t;

// A UTC day: the daily logs hold one each.
inline constexpr UtcMilliseconds dayMs = 86'400'000;

// The start of the UTC day that holds `ms` (before 1970 too).
constexpr UtcMilliseconds dayStartMs(UtcMilliseconds ms) {
    return ms - (ms % dayMs + dayMs) % dayMs;
}

// A record's receive time text read as UTC: "yyyy-MM-dd HH:mm:ss.fff UTC" as the live feed and
// text timestamp frames write it, "yyyy-MM-dd HH:mm:ss UTC" of a SatNOGS line, and the forms of
// a binary timestamp frame, whose clock text leaves out the time at midnight and writes the
// milliseconds without leading zeros. The digits after the point are the milliseconds as
// written, so ".50" is 50 ms and ".001" 1 ms (one to three digits). No value for any other text,
// the empty text of a record received before any timestamp included.
std::optional<UtcMilliseconds> receiveTimeMilliseconds(std::string_view text);

// A time given on the command line or in a query, UTC: "2026-12-01" (midnight),
// "2026-12-01T12:00" or "2026-12-01T12:00:05".
std::optional<UtcMilliseconds> commandLineTime(std::string_view text);

} // namespace kavetra
