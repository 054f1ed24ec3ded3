#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// A calendar date and time of day to the second, in UTC. Years 1 to 9999.
struct DateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

std::string byteToBits(unsigned char b);
std::string byteToHex(unsigned char b);

// Hexadecimal digits after an optional "0x" or "&H" prefix, up to the first non-digit, as a
// 32-bit two's-complement number. Anything unreadable gives 0.
std::int32_t parseHex(std::string_view text);

// 1970-01-01 00:00:00 plus s seconds; no value outside the years 1 to 9999.
std::optional<DateTime> unixSecondsToDate(std::int64_t seconds);

// "yyyy-MM-dd HH:mm:ss", the date alone at exactly midnight, empty for no value.
std::string dateTimeText(const std::optional<DateTime>& value);
// The same text written into out, reusing its buffer (the decoder's hot path).
void assignDateTimeText(std::string& out, const std::optional<DateTime>& value);
// assignDateTimeText(out, unixSecondsToDate(seconds)), faster for a run of times of few days.
void assignUnixTimeText(std::string& out, std::int64_t seconds);

// The first three digits after the decimal point of s, truncated: 12.5 gives 500.
int fractionToMilliseconds(double seconds);

// "yyyy-MM-dd HH:mm:ss.fff" of the given moment in UTC; always 23 characters.
std::string utcClockText(std::chrono::system_clock::time_point now);
std::string utcClockText();

// "<days>d HH:mm:ss" of the seconds rounded to a whole number (a half to the even neighbour), so
// that 119.7 gives 0d 00:02:00. From 2^53 seconds on, and for NaN and infinities, the text is
// numberText of the seconds.
std::string uptimeText(double seconds, std::string_view decimalSeparator = ".");

// Up to 15 significant digits, no trailing zeros, the given decimal separator, exponent form
// from 1E+15 up and below 1E-04.
std::string numberText(double value, std::string_view decimalSeparator);

// Rounded half to even, upper-case hexadecimal without leading zeros; no text outside the
// signed 32-bit range. Negative values are written as their 32-bit two's complement.
std::optional<std::string> hexText(double value);

// The text of channel i's value box: uptime for the uptime channel, hexadecimal for the unique
// MSSI, the number text for all others. No text when the hexadecimal conversion fails.
std::optional<std::string> channelValueText(int channel, double value,
                                            std::string_view decimalSeparator);

// Blanks appended up to width; a longer text is returned whole.
std::string padRight(std::string_view text, std::int16_t width);

// Fixed-point text with exactly `decimals` digits after the separator (the CSV number form).
std::string fixedText(double value, int decimals, std::string_view decimalSeparator);

} // namespace kavetra
