/*
 * Turns telemetry numbers and Unix times into report texts, working in small stack buffers. Times
 * are split by floor division into whole days and the second of the day; civilFromDays turns the
 * days into a calendar date, and putDateTime and putDigits write fixed-width, zero-padded fields.
 * Number texts come from std::to_chars, after which the decimal point is swapped for the caller's
 * separator; channelValueText picks the numeric, uptime or hex form by the channel's rule. The
 * only shared state is the per-thread cache of the last date text in assignUnixTimeText, and no
 * call needs another to run first.
 */
#include "core/telemetry/Conversions.h"

#include "core/telemetry/ChannelTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kavetra {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr std::int64_t secondsPerDay = 86400;

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
    // Moves the count to start on 1 March of year 0, so the leap day ends a year, then splits it
    // into 400-year eras of 146097 days. Day 0 becomes 719468: era 4, day 135080 of the era, year
    // 369 of the era and day 306 of its March-based year, which gives 1970-01-01.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Seconds from 1970-01-01 00:00:00 to 0001-01-01 00:00:00 and to 9999-12-31 23:59:59.
constexpr std::int64_t firstSecond = -62135596800;
// These bounds keep the year between 1 and 9999, the four digits that putDateTime writes.
constexpr std::int64_t lastSecond = 253402300799;

// Moves C++'s truncating division to a floor, so -1 gives day -1 at 23:59:59.
DateTime dateTimeFromUnix(std::int64_t seconds) {
    std::int64_t days = seconds / secondsPerDay;
    std::int64_t rest = seconds % secondsPerDay;
    if (rest < 0) {
        rest += secondsPerDay;
        --days;
    }
    DateTime value;
    civilFromDays(days, value.year, value.month, value.day);
    value.hour = static_cast<int>(rest / 3600);
    value.minute = static_cast<int>(rest / 60 % 60);
    value.second = static_cast<int>(rest % 60);
    return value;
}

// For a non-negative value, writes its lowest `width` digits, zero-padded and filled from the
// right end (7 with width 2 gives "07"), and returns the position after them.
char* putDigits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// Writes "yyyy-MM-dd", and " HH:mm:ss" unless the time is midnight; returns the end.
char* putDateTime(char* out, const DateTime& value, bool alwaysTime) {
    out = putDigits(out, value.year, 4);
    *out++ = '-';
    out = putDigits(out, value.month, 2);
    *out++ = '-';
    out = putDigits(out, value.day, 2);
    // With alwaysTime false, midnight is written as the date alone: 10 characters instead of 19.
    if (alwaysTime || value.hour != 0 || value.minute != 0 || value.second != 0) {
        *out++ = ' ';
        out = putDigits(out, value.hour, 2);
        *out++ = ':';
        out = putDigits(out, value.minute, 2);
        *out++ = ':';
        out = putDigits(out, value.second, 2);
    }
    return out;
}

std::string replacePoint(std::string_view text, std::string_view decimalSeparator) {
    std::string result;
    result.reserve(text.size() + decimalSeparator.size());
    for (char c : text) {
        if (c == '.') {
            result.append(decimalSeparator);
        } else {
            result.push_back(c);
        }
    }
    return result;
}

// Called only for non-finite values, so anything that is not NaN is an infinity with its own sign.
std::string nonFiniteText(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    return value < 0 ? "-Infinity" : "Infinity";
}

} // namespace

std::string byteToBits(unsigned char b) {
    std::string bits(8, '0');
    for (int i = 0; i < 8; ++i) {
        if ((b & (0x80 >> i)) != 0) {
            bits[static_cast<size_t>(i)] = '1';
        }
    }
    return bits;
}

std::string byteToHex(unsigned char b) {
    return {hexDigits[b >> 4], hexDigits[b & 0x0F]};
}

// An optional "0x" or "&h" prefix is skipped. Reading stops at the first character that is not a
// hex digit, so "1Fz" gives 31 and a text with no digits gives 0. Past eight digits, the earlier
// ones are shifted out of the 32 bits.
std::int32_t parseHex(std::string_view text) {
    std::string_view digits = text;
    if (text.size() >= 2) {
        const char first = text[0];
        const char second = text[1];
        if ((first == '0' && (second == 'x' || second == 'X')) ||
            (first == '&' && (second == 'h' || second == 'H'))) {
            digits = text.substr(2);
        }
    }
    std::uint32_t value = 0;
    for (char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            break;
        }
        value = (value << 4) | digit;
    }
    return static_cast<std::int32_t>(value);
}

// A time outside the four-digit-year range gives no date, rather than one that cannot be written.
std::optional<DateTime> unixSecondsToDate(std::int64_t seconds) {
    if (seconds < firstSecond || seconds > lastSecond) {
        return std::nullopt;
    }
    return dateTimeFromUnix(seconds);
}

void assignDateTimeText(std::string& out, const std::optional<DateTime>& value) {
    if (!value) {
        out.clear();
        return;
    }
    char buffer[32];
    const char* end = putDateTime(buffer, *value, false);
    out.assign(buffer, static_cast<size_t>(end - buffer));
}

// Gives the same text as assignDateTimeText(out, unixSecondsToDate(seconds)), but reuses the date
// text while consecutive calls fall on the same day.
void assignUnixTimeText(std::string& out, std::int64_t seconds) {
    if (seconds < firstSecond || seconds > lastSecond) {
        out.clear();
        return;
    }
    // Beacons come day by day: the date's text is worked out once per day and thread.
    struct Day {
        // Once the range check has passed, no day number can equal this start value, so the first
        // call on each thread always fills the text.
        std::int64_t number = std::numeric_limits<std::int64_t>::min();
        char text[10] = {};
    };
    // Each thread has its own cache, so threads decoding at the same time never overwrite each
    // other's text.
    thread_local Day day;
    std::int64_t days = seconds / secondsPerDay;
    std::int64_t rest = seconds % secondsPerDay;
    if (rest < 0) {
        rest += secondsPerDay;
        --days;
    }
    if (days != day.number) {
        DateTime date;
        civilFromDays(days, date.year, date.month, date.day);
        putDateTime(day.text, date, false);
        day.number = days;
    }
    char buffer[20];
    std::memcpy(buffer, day.text, sizeof day.text);
    size_t length = sizeof day.text;
    // A second of 0 is midnight and keeps the date alone: 86400 gives "1970-01-02", while 86461
    // gives "1970-01-02 00:01:01".
    if (rest != 0) {
        const auto second = static_cast<int>(rest);
        buffer[10] = ' ';
        putDigits(buffer + 11, second / 3600, 2);
        buffer[13] = ':';
        putDigits(buffer + 14, second / 60 % 60, 2);
        buffer[16] = ':';
        putDigits(buffer + 17, second % 60, 2);
        length = sizeof buffer - 1;
    }
    out.assign(buffer, length);
}

std::string dateTimeText(const std::optional<DateTime>& value) {
    std::string text;
    assignDateTimeText(text, value);
    return text;
}

// Takes the first three digits after the point, dropping the rest rather than rounding, and
// ignores the sign and the whole part: -2.3459 gives 345. A whole number, written without a point,
// gives 0, as does a value too long for the buffer.
int fractionToMilliseconds(double seconds) {
    // The shortest text that reads back as the same double, so 0.05 gives 50 and not the 49
    // that the binary value's own digits (0.04999...) would.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(seconds), std::chars_format::fixed);
    if (ec != std::errc()) {
        return 0;
    }
    const char* point = std::find(buffer, end, '.');
    int milliseconds = 0;
    for (int i = 1; i <= 3; ++i) {
        const char* digit = point + i;
        milliseconds = milliseconds * 10 + (digit < end ? *digit - '0' : 0);
    }
    return milliseconds;
}

// Floors to the millisecond, so a time before 1970 borrows a second as the day split does; the
// time is always written, which gives 23 characters, "yyyy-MM-dd HH:mm:ss.mmm".
std::string utcClockText(std::chrono::system_clock::time_point now) {
    const std::int64_t totalMs =
        std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::int64_t seconds = totalMs / 1000;
    int milliseconds = static_cast<int>(totalMs % 1000);
    if (milliseconds < 0) {
        milliseconds += 1000;
        --seconds;
    }
    char buffer[32];
    char* end = putDateTime(buffer, dateTimeFromUnix(seconds), true);
    *end++ = '.';
    end = putDigits(end, milliseconds, 3);
    return {buffer, end};
}

std::string utcClockText() {
    return utcClockText(std::chrono::system_clock::now());
}

// Writes the days, then the time of day: 90061 gives "1d 01:01:01", 59.5 rounds to the even 60 and
// gives "0d 00:01:00", and -1 gives "-1d 23:59:59" because the day split floors.
std::string uptimeText(double seconds, std::string_view decimalSeparator) {
    // From 2^53 on a double no longer holds every whole second, so a clock text would claim a
    // precision that the value does not have; the seconds are written as a number instead.
    // NaN fails the comparison too.
    constexpr double everySecondExact = 9007199254740992.0;
    if (!(std::fabs(seconds) < everySecondExact)) {
        return numberText(seconds, decimalSeparator);
    }
    // Rounding the whole value once (a half to the even neighbour) carries a seconds field that
    // rounds to 60 into the minutes, hours and days; -0 and denormals become 0.
    const auto total = static_cast<std::int64_t>(std::nearbyint(seconds));
    std::int64_t days = total / secondsPerDay;
    std::int64_t rest = total % secondsPerDay;
    if (rest < 0) {
        rest += secondsPerDay;
        --days;
    }
    char buffer[40];
    char* end = std::to_chars(buffer, buffer + 24, days).ptr;
    *end++ = 'd';
    *end++ = ' ';
    end = putDigits(end, static_cast<int>(rest / 3600), 2);
    *end++ = ':';
    end = putDigits(end, static_cast<int>(rest / 60 % 60), 2);
    *end++ = ':';
    end = putDigits(end, static_cast<int>(rest % 60), 2);
    return {buffer, end};
}

// Fifteen significant digits hide the binary noise of sums such as 0.1 + 0.2, which gives "0.3";
// an exponent keeps the digits to_chars writes, behind a capital E, so 1e20 gives "1E+20".
std::string numberText(double value, std::string_view decimalSeparator) {
    if (!std::isfinite(value)) {
        return nonFiniteText(value);
    }
    if (value == 0.0) {
        return "0"; // also for -0
    }
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    const size_t exponent = text.find('e');
    if (exponent == std::string_view::npos) {
        return replacePoint(text, decimalSeparator);
    }
    std::string result = replacePoint(text.substr(0, exponent), decimalSeparator);
    result += 'E';
    result.append(text.substr(exponent + 1));
    return result;
}

// Rounds to a whole number (a half goes to the even neighbour in the default rounding mode) and
// writes its 32-bit pattern without leading zeros: 43981 gives "ABCD", -1 gives "FFFFFFFF" and 0
// gives "0". NaN, infinities and values outside the int32 range give no text.
std::optional<std::string> hexText(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double rounded = std::nearbyint(value);
    if (rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded));
    char buffer[8];
    char* end = buffer + sizeof buffer;
    char* begin = end;
    do {
        *--begin = hexDigits[bits & 0x0F];
        bits >>= 4;
    } while (bits != 0);
    return std::string(begin, end);
}

// The channel's rule picks the form, and only the hex form can give no text; an index outside
// 0..34 throws from ChannelTable::channel.
std::optional<std::string> channelValueText(int channel, double value,
                                            std::string_view decimalSeparator) {
    switch (ChannelTable::channel(channel).rule) {
    case ValueRule::Uptime:
        return uptimeText(value, decimalSeparator);
    case ValueRule::Hexadecimal:
        return hexText(value);
    case ValueRule::Decimal:
        break;
    }
    return numberText(value, decimalSeparator);
}

// Pads with spaces up to `width` and never cuts a longer text; a width of 0 or less leaves the
// text as it is.
std::string padRight(std::string_view text, std::int16_t width) {
    std::string result(text);
    if (width > 0 && result.size() < static_cast<size_t>(width)) {
        result.resize(static_cast<size_t>(width), ' ');
    }
    return result;
}

// Rounds to `decimals` places with to_chars; -0.004 at 2 decimals would read "-0.00", and is
// written "0.00" instead.
std::string fixedText(double value, int decimals, std::string_view decimalSeparator) {
    if (!std::isfinite(value)) {
        return nonFiniteText(value);
    }
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    // A value that rounds to zero is written without its minus sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos) {
        text.remove_prefix(1);
    }
    return replacePoint(text, decimalSeparator);
}

} // namespace kavetra
