#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavetra {

// Milliseconds since 1970-01-01 00:00 UTC.
using UtcMilliseconds = std::int64_t;

// A record's receive time text read as UTC: "yyyy-MM-dd HH:mm:ss.fff UTC" as the live feed and
// text timestamp frames write it, "yyyy-MM-dd HH:mm:ss UTC" of a SatNOGS line, and the forms of
// a binary timestamp frame, whose clock text leaves out the time at midnight and writes the
// milliseconds without leading zeros. The digits after the point are the milliseconds as
// written, so ".50" is 50 ms and ".001" 1 ms (one to three digits). No value for any other text,
// the empty text of a record received before any timestamp included.
std::optional<UtcMilliseconds> receiveTimeMilliseconds(std::string_view text);

// A time given on the command line, UTC: "2026-12-01" (midnight) or "2026-12-01T12:00".
std::optional<UtcMilliseconds> commandLineTime(std::string_view text);

} // namespace kavetra
