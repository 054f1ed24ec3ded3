/*
 * Names the daily KISS and JSON lines logs after the UTC date of a moment, by appending each log's
 * ending to that date.
 */
#include "core/telemetry/DailyLogNames.h"

#include "core/telemetry/Conversions.h"

namespace kavetra {

namespace {

std::string dailyLogName(std::chrono::system_clock::time_point now, std::string_view ending) {
    // The clock text's first ten characters are its date, yyyy-MM-dd.
    std::string name = utcClockText(now).substr(0, 10);
    name += ending;
    return name;
}

} // namespace

std::string dailyKissLogName(std::chrono::system_clock::time_point now) {
    return dailyLogName(now, dailyKissLogEnding);
}

std::string dailyJsonLogName(std::chrono::system_clock::time_point now) {
    return dailyLogName(now, dailyJsonLogEnding);
}

} // namespace kavetra
