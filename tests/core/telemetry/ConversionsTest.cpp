/*
 * Exercises the text conversions behind the telemetry display, each test a table of inputs against
 * exact expected strings: bytes as bits and hex, hex parsing, Unix seconds to dates, millisecond
 * fractions, UTC clock text, uptime as days and clock, fifteen-digit numbers with a given decimal
 * separator, rounded hex, per-channel value text, padding and fixed decimals.
 */
#include "core/telemetry/Conversions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace kavetra {
namespace {

// Widths stay fixed through leading zeros: 5 gives "00000101" and "05", and hex digits are upper
// case.
TEST(ByteTexts, BitsAndHexOfEveryByteHaveFixedWidth) {
    const std::vector<std::tuple<int, std::string, std::string>> cases = {
        {0, "00000000", "00"},   {5, "00000101", "05"},   {10, "00001010", "0A"},
        {15, "00001111", "0F"},  {16, "00010000", "10"},  {128, "10000000", "80"},
        {200, "11001000", "C8"}, {255, "11111111", "FF"},
    };
    for (const auto& [value, bits, hex] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(byteToBits(static_cast<unsigned char>(value)), bits);
        EXPECT_EQ(byteToHex(static_cast<unsigned char>(value)), hex);
    }
}

TEST(ParseHex, PrefixesDigitsAndJunk) {
    // The accepted form is an optional 0x or &h prefix in either case, then hex digits read up to
    // the first non-digit, so "1G2" stops at G and gives 1, while a bare prefix, a sign or a
    // leading space gives 0. Eight digits wrap into a signed 32-bit result: FFFFFFFF is -1 and
    // 80000000 the minimum.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"0x1f", 31},     {"0X1F", 31},
        {"&h1F", 31},     {"&H1f", 31},
        {"1F", 31},       {"1f", 31},
        {"", 0},          {"XYZ", 0},
        {"-5", 0},        {"1G2", 1},
        {"G1", 0},        {"0", 0},
        {"FF", 255},      {"0x", 0},
        {"&H", 0},        {"7FFFFFFF", 2147483647},
        {"FFFFFFFF", -1}, {"80000000", -2147483647 - 1},
        {" 1", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseHex(text), expected) << '"' << text << '"';
    }
}

TEST(DateTimes, UnixSecondsGiveDateTexts) {
    // A time of exactly midnight prints the date alone (0 gives "1970-01-01", 1 the full form);
    // negative seconds count back from 1970, and the ends are the first second of year 1 and the
    // last of 9999.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "1970-01-01"},
        {1, "1970-01-01 00:00:01"},
        {1608300000, "2020-12-18 14:00:00"},
        {1608249600, "2020-12-18"},
        {951782400, "2000-02-29"},
        {4294967295, "2106-02-07 06:28:15"},
        {-1, "1969-12-31 23:59:59"},
        {-62135596800, "0001-01-01"},
        {253402300799, "9999-12-31 23:59:59"},
        {1608249599, "2020-12-17 23:59:59"},
        {1608249601, "2020-12-18 00:00:01"},
        {1608335999, "2020-12-18 23:59:59"},
        {-86400, "1969-12-31"},
        {-86401, "1969-12-30 23:59:59"},
    };
    // Starting longer than every expected text shows any tail left behind if an assignment did not
    // replace the whole string.
    std::string assigned = "previous text that is longer";
    // Twice: the decoder's shortcut remembers the day of the time before.
    for (int pass = 0; pass < 2; ++pass) {
        // Neighbouring cases such as 1608249599 and 1608249601 lie either side of a midnight, so a
        // day kept from the case before would print the wrong date.
        for (const auto& [seconds, text] : cases) {
            EXPECT_EQ(dateTimeText(unixSecondsToDate(seconds)), text) << seconds;
            assignUnixTimeText(assigned, seconds);
            EXPECT_EQ(assigned, text) << seconds;
        }
    }
}

TEST(DateTimes, OutsideYearsOneToNineThousandNineHundredNinetyNineHaveNoValue) {
    // One second either side of the supported range and both int64 extremes give no date, and
    // assignUnixTimeText then empties the target rather than keeping its old text.
    for (std::int64_t seconds :
         {std::int64_t{-62135596801}, std::int64_t{253402300800},
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_FALSE(unixSecondsToDate(seconds).has_value()) << seconds;
        std::string assigned = "text";
        assignUnixTimeText(assigned, seconds);
        EXPECT_EQ(assigned, "") << seconds;
    }
    EXPECT_EQ(dateTimeText(std::nullopt), "");
}

TEST(DateTimes, AssignReusesTheTargetAndClearsForNoValue) {
    std::string text = "previous text that is longer";
    // The target ends holding exactly the new text although it held a longer one.
    assignDateTimeText(text, unixSecondsToDate(1608300000));
    EXPECT_EQ(text, "2020-12-18 14:00:00");
    assignDateTimeText(text, std::nullopt);
    EXPECT_EQ(text, "");
}

TEST(FractionToMilliseconds, TruncatesToThreeDigits) {
    // Digits past the third are cut, not rounded: 1.9999 gives 999 rather than carrying to 1000,
    // and the large integer part of 1608300000.05 does not disturb the 50.
    const std::vector<std::pair<double, int>> cases = {
        {12.5, 500},           {0.050, 50},         {0.005, 5}, {0.0, 0},   {1.9999, 999},
        {1608300000.123, 123}, {1608300000.05, 50}, {7.0, 0},   {0.1, 100}, {3.14159, 141},
    };
    for (const auto& [seconds, milliseconds] : cases) {
        EXPECT_EQ(fractionToMilliseconds(seconds), milliseconds) << seconds;
    }
}

TEST(UtcClockText, WritesTwentyThreeCharacters) {
    using namespace std::chrono;
    // Every field is zero-padded into "YYYY-MM-DD HH:MM:SS.mmm", so 7 ms shows as .007; the
    // no-argument form is checked only for its length.
    const std::vector<std::pair<sys_time<milliseconds>, std::string>> cases = {
        {sys_days{year{2020} / 12 / 18} + hours{13} + minutes{45} + seconds{10} + milliseconds{7},
         "2020-12-18 13:45:10.007"},
        {sys_days{year{2020} / 12 / 18}, "2020-12-18 00:00:00.000"},
        {sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59} + milliseconds{999},
         "1999-12-31 23:59:59.999"},
    };
    for (const auto& [moment, text] : cases) {
        EXPECT_EQ(utcClockText(moment), text);
    }
    EXPECT_EQ(utcClockText().size(), 23u);
}

TEST(UptimeText, DaysAndClock) {
    // 90061 is 86400 + 3600 + 60 + 1, giving "1d 01:01:01"; for negatives the day count is floored
    // and the clock is the remainder, so -1 is day -1 at 23:59:59.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0d 00:00:00"},
        {86399, "0d 23:59:59"},
        {90061, "1d 01:01:01"},
        {3600, "0d 01:00:00"},
        {4294967295.0, "49710d 06:28:15"},
        {-1, "-1d 23:59:59"},
        {58.5, "0d 00:00:58"}, // a half goes to the even neighbour
        {0.5, "0d 00:00:00"},
        {1.5, "0d 00:00:02"},
        {-1.5, "-1d 23:59:58"},
        {-86400, "-1d 00:00:00"},
        {-86401, "-2d 23:59:59"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(uptimeText(seconds), text) << seconds;
    }
}

// A seconds field that rounds to 60 carries into the minutes, and on into hours and days.
TEST(UptimeText, RoundedSecondsCarry) {
    // Traced: 86399.5 rounds half to even to 86400, a whole day; -0.5 rounds to zero and prints
    // without a sign, while -0.6 rounds to -1, one second before day 0.
    const std::vector<std::pair<double, std::string>> cases = {
        {59.5, "0d 00:01:00"},    {119.7, "0d 00:02:00"},   {3599.5, "0d 01:00:00"},
        {86399.5, "1d 00:00:00"}, {86399.4, "0d 23:59:59"}, {172799.9, "2d 00:00:00"},
        {-0.5, "0d 00:00:00"},    {-0.6, "-1d 23:59:59"},   {-86400.5, "-1d 00:00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(uptimeText(seconds), text) << seconds;
    }
}

// No value gives junk characters or undefined behaviour. Up to 2^53 every whole second is
// exact and the clock form is kept; from there on, and for NaN and infinities, the seconds are
// written as a number.
TEST(UptimeText, AbsurdValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // From 2^53 on, neighbouring doubles lie more than one apart, so whole seconds are no longer
    // exact.
    const double twoTo53 = 9007199254740992.0;
    struct Case {
        double seconds;
        std::string_view separator;
        std::string text;
    };
    const std::vector<Case> cases = {
        {-0.0, ".", "0d 00:00:00"},
        {-1e-320, ".", "0d 00:00:00"},
        {std::numeric_limits<double>::denorm_min(), ".", "0d 00:00:00"},
        {-std::numeric_limits<double>::min(), ".", "0d 00:00:00"},
        {twoTo53 - 1, ".", "104249991374d 07:36:31"},
        {-(twoTo53 - 1), ".", "-104249991375d 16:23:29"},
        {twoTo53, ".", "9.00719925474099E+15"},
        {twoTo53, ",", "9,00719925474099E+15"},
        {4e18, ".", "4E+18"},
        {1e34, ".", "1E+34"},
        {-1e34, ".", "-1E+34"},
        {std::numeric_limits<double>::max(), ".", "1.79769313486232E+308"},
        {std::numeric_limits<double>::quiet_NaN(), ".", "NaN"},
        {inf, ".", "Infinity"},
        {-inf, ".", "-Infinity"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(uptimeText(c.seconds, c.separator), c.text) << c.seconds;
    }
    // The uptime channel's value box takes the locale's separator for such a number too.
    EXPECT_EQ(channelValueText(7, 1e34 + 5e33, ","), "1,5E+34");
}

TEST(NumberText, FifteenDigitsNoTrailingZerosGivenSeparator) {
    struct Case {
        double value;
        std::string_view separator;
        std::string text;
    };
    // Up to fifteen significant digits with trailing zeros removed, so 0.1 + 0.2 prints 0.3 and
    // negative zero prints 0; 999999999999999 still prints whole, while 1e15 and values below
    // 0.0001 switch to E notation with a signed exponent of at least two digits.
    const std::vector<Case> cases = {
        {3300, ".", "3300"},
        {-12, ".", "-12"},
        {0, ".", "0"},
        {-0.0, ".", "0"},
        {7.4, ".", "7.4"},
        {7.4, ",", "7,4"},
        {-150.25, ",", "-150,25"},
        {0.1 + 0.2, ".", "0.3"},
        {1.0 / 3.0, ".", "0.333333333333333"},
        {4294967295.0, ".", "4294967295"},
        {123456789012345.0, ".", "123456789012345"},
        {999999999999999.0, ".", "999999999999999"},
        {1e15, ".", "1E+15"},
        {-2.5e20, ",", "-2,5E+20"},
        {0.0001, ".", "0.0001"},
        {0.00001, ".", "1E-05"},
        {1.5e-7, ",", "1,5E-07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberText(c.value, c.separator), c.text) << c.value;
    }
}

TEST(HexText, RoundsHalfToEvenAndRefusesOutOfRange) {
    // Rounding is half to even (2.5 gives 2, 3.5 gives 4); negatives show their 32-bit
    // two's-complement pattern, and values outside the signed 32-bit range have no text.
    const std::vector<std::pair<double, std::optional<std::string>>> cases = {
        {43981, "ABCD"},
        {0, "0"},
        {255, "FF"},
        {2.5, "2"},
        {3.5, "4"},
        {10.4, "A"},
        {2147483647.0, "7FFFFFFF"},
        {-1, "FFFFFFFF"},
        {-2147483648.0, "80000000"},
        {2147483648.0, std::nullopt},
        {-2147483649.0, std::nullopt},
        {1e300, std::nullopt},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(hexText(value), text) << value;
    }
}

TEST(ChannelValueText, FollowsTheChannelsRule) {
    // Channel 7 follows the uptime rule, 15 the hexadecimal one (3e9 lies past the 32-bit range
    // and has no text), 8 the decimal one with the given separator.
    EXPECT_EQ(channelValueText(7, 90061, ","), "1d 01:01:01");
    EXPECT_EQ(channelValueText(15, 43981, ","), "ABCD");
    EXPECT_EQ(channelValueText(15, 3e9, ","), std::nullopt);
    EXPECT_EQ(channelValueText(8, 7.5, ","), "7,5");
    EXPECT_EQ(channelValueText(30, 43981, "."), "43981"); // the AIS 1 copy is decimal
}

TEST(PadRight, FillsButNeverCuts) {
    // Spaces are added up to the width; a text already that long, or a zero or negative width,
    // comes back unchanged.
    EXPECT_EQ(padRight("Uptime", 10), "Uptime    ");
    const std::string thirty(30, 'x');
    EXPECT_EQ(padRight(thirty, 25), thirty);
    EXPECT_EQ(padRight("", 3), "   ");
    EXPECT_EQ(padRight("abc", 0), "abc");
    EXPECT_EQ(padRight("abc", -5), "abc");
}

TEST(FixedText, TwoDecimalsWithSeparator) {
    // -0.001 rounds to zero and loses its sign; 0.125 is exact in binary and its tie rounds to
    // even, giving 0.12.
    const std::vector<std::tuple<double, std::string_view, std::string>> cases = {
        {0, ".", "0.00"},
        {3300, ",", "3300,00"},
        {-12, ".", "-12.00"},
        {7.456, ".", "7.46"},
        {-0.001, ".", "0.00"},
        {0.125, ".", "0.12"},
        {4294967295.0, ".", "4294967295.00"},
    };
    for (const auto& [value, separator, text] : cases) {
        EXPECT_EQ(fixedText(value, 2, separator), text) << value;
    }
}

} // namespace
} // namespace kavetra
