/*
 * Formats milliseconds since 1970 as an ISO 8601 UTC timestamp. The chrono calendar splits the
 * moment into a day and a time within it, and each field is appended with leading zeros to its
 * width.
 */
#include "core/telemetry/IsoTimestamp.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

namespace kavetra {

namespace {

// A number longer than width is written whole; if to_chars fails, nothing is appended.
void appendNumber(std::string& text, long long value, int width) {
    std::array<char, 24> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc()) {
        return;
    }
    const auto length = static_cast<int>(end - digits.data());
    text.append(static_cast<size_t>(std::max(0, width - length)), '0');
    text.append(digits.data(), end);
}

} // namespace

std::string isoTimestamp(std::int64_t msSinceEpoch) {
    using namespace std::chrono;
    const sys_time<milliseconds> moment{milliseconds(msSinceEpoch)};
    // floor rather than a cast, so a moment before 1970 still gets a non-negative time of day: -1
    // ms gives 1969-12-31T23:59:59.999Z.
    const sys_days day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> time(moment - day);
    std::string text;
    text.reserve(24);
    appendNumber(text, static_cast<int>(date.year()), 4);
    text.push_back('-');
    appendNumber(text, static_cast<unsigned>(date.month()), 2);
    text.push_back('-');
    appendNumber(text, static_cast<unsigned>(date.day()), 2);
    text.push_back('T');
    appendNumber(text, time.hours().count(), 2);
    text.push_back(':');
    appendNumber(text, time.minutes().count(), 2);
    text.push_back(':');
    appendNumber(text, time.seconds().count(), 2);
    text.push_back('.');
    appendNumber(text, time.subseconds().count(), 3);
    text.push_back('Z');
    return text;
}

} // namespace kavetra
