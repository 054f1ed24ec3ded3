/*
 * Parses receive-time and command-line texts into UTC milliseconds. Both go through the same date
 * and time-of-day readers, which advance a shared position and reject any field out of range. Each
 * parser must then end exactly at the text's end. Dates become a day count by the civil-calendar
 * formula, and the day count is scaled by dayMs.
 */
#include "core/telemetry/ReceiveTime.h"

namespace kavetra {

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day) {
    // Years are counted from March, so the leap day is the last day of its year: January and
    // February go to the previous year.
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // Day within the March-based year: March maps to 0 and January to (153*10+2)/5 = 306.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Worked for 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and
    // 4*146097 + 135080 - 719468 = 0.
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Reads exactly `count` decimal digits at text[pos]; advances pos.
bool digits(std::string_view text, size_t& pos, size_t count, int& value) {
    if (pos + count > text.size()) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool literal(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) {
        return false;
    }
    ++pos;
    return true;
}

// "yyyy-MM-dd" at pos, as days since 1970.
std::optional<std::int64_t> date(std::string_view text, size_t& pos) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (!digits(text, pos, 4, year) || !literal(text, pos, '-') || !digits(text, pos, 2, month) ||
        !literal(text, pos, '-') || !digits(text, pos, 2, day)) {
        return std::nullopt;
    }
    // Rejects year 0 and days past the month's end, so 2023-02-29 gives no value while 2024-02-29
    // is accepted.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        return std::nullopt;
    }
    return daysFromCivil(year, month, day);
}

// "HH:mm" and, when withSeconds, ":ss" at pos, as seconds of the day.
std::optional<int> timeOfDay(std::string_view text, size_t& pos, bool withSeconds) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!digits(text, pos, 2, hour) || !literal(text, pos, ':') || !digits(text, pos, 2, minute)) {
        return std::nullopt;
    }
    if (withSeconds && (!literal(text, pos, ':') || !digits(text, pos, 2, second))) {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return hour * 3600 + minute * 60 + second;
}

} // namespace

std::optional<UtcMilliseconds> receiveTimeMilliseconds(std::string_view text) {
    constexpr std::string_view utc = " UTC";
    // Text without the " UTC" suffix, including the empty text, gives no value.
    if (text.size() < utc.size() || text.substr(text.size() - utc.size()) != utc) {
        return std::nullopt;
    }
    text.remove_suffix(utc.size());
    size_t pos = 0;
    const std::optional<std::int64_t> days = date(text, pos);
    if (!days) {
        return std::nullopt;
    }
    int seconds = 0;
    // The time of day may be left out, which reads as midnight.
    if (pos < text.size() && text[pos] == ' ') {
        ++pos;
        const std::optional<int> time = timeOfDay(text, pos, true);
        if (!time) {
            return std::nullopt;
        }
        seconds = *time;
    }
    int milliseconds = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // Every character before the suffix counts as a fraction digit, so the fraction must end
        // the text.
        const size_t count = text.size() - pos;
        if (count < 1 || count > 3 || !digits(text, pos, count, milliseconds)) {
            return std::nullopt;
        }
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    // For example, "1970-01-02 00:00:01.5 UTC" gives 86,400,000 + 1,000 + 5 = 86,401,005.
    return *days * dayMs + seconds * std::int64_t{1000} + milliseconds;
}

std::optional<UtcMilliseconds> commandLineTime(std::string_view text) {
    size_t pos = 0;
    const std::optional<std::int64_t> days = date(text, pos);
    if (!days) {
        return std::nullopt;
    }
    int seconds = 0;
    if (pos < text.size()) {
        if (!literal(text, pos, 'T')) {
            return std::nullopt;
        }
        // Seconds are optional: "T16:00" and "T16:00:05".
        const bool withSeconds = text.size() - pos > 5;
        const std::optional<int> time = timeOfDay(text, pos, withSeconds);
        if (!time || pos != text.size()) {
            return std::nullopt;
        }
        seconds = *time;
    }
    // Command-line times have no milliseconds.
    return *days * dayMs + seconds * std::int64_t{1000};
}

} // namespace kavetra
