// The conversions on any text or number: the input is read as text, and its first eight
// bytes as a double and as a 64-bit count of seconds.

#include "FuzzSupport.h"
#include "core/readers/TextDumpReader.h"
#include "core/telemetry/Conversions.h"

#include <cmath>
#include <cstring>

namespace kavetra::fuzz {
namespace {

// True when no character of text falls outside allowed, and also for an empty text, since
// find_first_not_of then returns npos.
bool onlyCharacters(std::string_view text, std::string_view allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

// Digits, both signs, both separators, the exponent letters, and the letters that spell names such
// as inf and nan.
constexpr std::string_view numberCharacters = "0123456789-+.,EINaefinty";

void convertNumber(double value, std::string_view separator) {
    const std::string number = numberText(value, separator);
    require(!number.empty() && onlyCharacters(number, numberCharacters),
            "a number text holds digits, sign, separator, exponent or a name");

    const std::string uptime = uptimeText(value, separator);
    // Below 2^53 seconds the uptime must be "<days>d HH:mm:ss": for example, "3d 07:15:42" has d =
    // 1 and size 11 = d + 10. The hour digits must compare at most "23", and each tens digit of
    // the minutes and seconds must be at most '5'.
    if (std::fabs(value) < 9007199254740992.0) {
        // "<days>d HH:mm:ss" with every field in range.
        const size_t d = uptime.find("d ");
        require(d != std::string::npos && uptime.size() == d + 10 &&
                    onlyCharacters(uptime.substr(0, d), "-0123456789") &&
                    onlyCharacters(uptime.substr(d + 2), "0123456789:") && uptime[d + 4] == ':' &&
                    uptime[d + 7] == ':' && uptime[d + 2] <= '2' &&
                    uptime.substr(d + 2, 2) <= "23" && uptime[d + 5] <= '5' && uptime[d + 8] <= '5',
                "an uptime text is days and a clock in range");
    } else {
        require(uptime == number, "beyond 2^53 seconds the uptime is the number text");
    }

    // A missing hexadecimal text is allowed only for a value that is infinite, NaN, or beyond
    // 2147483647 in magnitude.
    if (const std::optional<std::string> hex = hexText(value)) {
        require(!hex->empty() && hex->size() <= 8 && onlyCharacters(*hex, "0123456789ABCDEF"),
                "a hexadecimal text holds at most eight upper-case digits");
    } else {
        require(!std::isfinite(value) || std::fabs(value) > 2147483647.0,
                "only values outside 32 bits have no hexadecimal text");
    }
    // The channel texts of channels 0 to 34 are discarded; the only thing checked is that no
    // channel crashes on any value.
    for (int channel = 0; channel < 35; ++channel) {
        (void)channelValueText(channel, value, separator);
    }
    const std::string fixed = fixedText(value, 2, separator);
    require(onlyCharacters(fixed, numberCharacters), "a fixed text holds no junk");
    // Milliseconds are checked only for finite, non-negative values, so NaN and negatives never
    // reach fractionToMilliseconds.
    if (std::isfinite(value) && value >= 0) {
        const int ms = fractionToMilliseconds(value);
        require(ms >= 0 && ms <= 999, "milliseconds are 0 to 999");
    }
}

void convert(std::string_view input) {
    // The parsed value is thrown away; parseHex is run only to reach its code with any text.
    const std::int32_t hex = parseHex(input);
    (void)hex;
    const double leading = leadingNumber(input);
    require(std::isfinite(leading), "a leading number is finite");

    std::string_view separator = ".";
    // The low bit of the last byte picks the separator, so the fuzzer reaches both forms: 'a'
    // (0x61, odd) gives ",", while 'b' (0x62) gives ".".
    if (!input.empty() && (static_cast<unsigned char>(input.back()) & 1) != 0) {
        separator = ",";
    }
    convertNumber(leading, separator);

    // Eight bytes or more: memcpy reinterprets the same first eight bytes as a double and as a
    // signed 64-bit count of seconds, so any bit pattern, including NaN, infinity and huge counts,
    // reaches the conversions.
    if (input.size() >= 8) {
        double value = 0;
        std::memcpy(&value, input.data(), sizeof value);
        convertNumber(value, separator);
        std::int64_t seconds = 0;
        std::memcpy(&seconds, input.data(), sizeof seconds);
        const std::string date = dateTimeText(unixSecondsToDate(seconds));
        require(date.empty() || date.size() == 10 || date.size() == 19,
                "a date text is a date, a date and time, or nothing");
    }
    // The first two bytes form a 16-bit width, high byte first, then cast to int16_t. The bytes
    // 0xFF 0xFE give 65534, which wraps to -2, so negative widths are tried too.
    const auto width = static_cast<std::int16_t>(
        input.size() >= 2
            ? (static_cast<unsigned char>(input[0]) << 8 | static_cast<unsigned char>(input[1]))
            : 0);
    // Only the first 64 bytes are padded, and the result must be at least as long as that prefix
    // whatever the width, negative included.
    const std::string padded = padRight(input.substr(0, 64), width);
    require(padded.size() >= std::min<size_t>(input.size(), 64), "padding never cuts");
}

} // namespace
} // namespace kavetra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::convert(kavetra::fuzz::asText(data, size));
    return 0;
}
