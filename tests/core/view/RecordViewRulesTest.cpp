/*
 * Checks the pure rules behind the record view: the colours of six subsystem lamps from a flag
 * text and the open file's path, the receive-time label, the clock difference between a record's
 * RTC and receive times, and the record counter text. Each test drives one function with a table
 * of inputs.
 */
#include "core/view/RecordViewRules.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace kavetra {
namespace {

// One-letter names keep each row of six lamps short: G for set, R for clear, O for unknown.
constexpr Rgb G = colours::lampSet;
constexpr Rgb R = colours::lampClear;
constexpr Rgb O = colours::lampUnknown;

struct LampCase {
    const char* flags;
    const char* currentPath;
    std::array<Rgb, 6> lamps; // EPS, COM, ADCS1, ADCS2, AIS1, AIS2
};

TEST(RecordViewRules, LampsFollowTheirFlagCharactersUnlessThePathHoldsTxt) {
    // Lamps read fixed characters counted from the start of the flags, from EPS at the eighth down
    // to AIS2 at the third, and only '1' lights a lamp. So "00000100" lights ADCS1 alone, and the
    // first two characters light none.
    const LampCase cases[] = {
        {"00111111", "/logs/day.kss", {G, G, G, G, G, G}},
        {"11000000", "/logs/day.kss", {R, R, R, R, R, R}},
        {"", "/logs/day.kss", {R, R, R, R, R, R}},
        {"00000100", "/logs/day.kss", {R, R, G, R, R, R}},
        {"00000001", "", {G, R, R, R, R, R}},
        {"00100000", "", {R, R, R, R, R, G}},
        // A text shorter than eight characters lacks the lamps' characters: red.
        {"001", "", {R, R, R, R, R, G}},
        {"2", "", {R, R, R, R, R, R}},
        // Text dumps carry no flags: grey, but only for the exact lower-case "txt".
        {"00111111", "/dumps/dump.txt", {O, O, O, O, O, O}},
        {"00111111", "/txt/dump.log", {O, O, O, O, O, O}},
        {"00111111", "/DUMPS/DUMP.TXT", {G, G, G, G, G, G}},
        {"", "/dumps/dump.log", {R, R, R, R, R, R}},
    };
    for (const LampCase& c : cases) {
        EXPECT_EQ(lampColours(c.flags, c.currentPath), c.lamps)
            << "flags " << c.flags << " path " << c.currentPath;
    }
}

TEST(RecordViewRules, RxLabelShowsTheFirstNineteenCharacters) {
    // Nineteen characters cover a date and a time to the second, so the fraction and the zone are
    // cut off; a shorter text returns unchanged.
    EXPECT_EQ(rxLabelText("2020-12-17 10:11:12.345 UTC"), "2020-12-17 10:11:12");
    EXPECT_EQ(rxLabelText("2020-12-17 10:11:12 UTC"), "2020-12-17 10:11:12");
    EXPECT_EQ(rxLabelText(" UTC"), " UTC");
    EXPECT_EQ(rxLabelText(""), "");
}

struct DifferenceCase {
    const char* rtc;
    const char* rx;
    std::optional<std::int64_t> seconds;
};

TEST(RecordViewRules, ClockDifferenceIsRxMinusRtcInWholeSeconds) {
    // Whole days count exactly: across a leap day, two days are 2 × 86400 seconds. The widest case
    // gives 4294967295, which is 2^32 − 1, a span that does not fit a signed 32-bit number.
    const DifferenceCase cases[] = {
        {"2020-12-18 10:00:00", "2020-12-18 10:00:05", 5},
        {"2020-12-18 10:00:05", "2020-12-18 10:00:00", -5},
        // The date alone is midnight.
        {"2020-12-18", "2020-12-18 00:01:00", 60},
        {"2020-12-31 23:59:59", "2021-01-01 00:00:00", 1},
        {"2020-02-28 12:00:00", "2020-03-01 12:00:00", 2 * 86400},
        {"1970-01-01", "2106-02-07 06:28:15", 4294967295LL},
        // Unreadable: the label keeps the previous record's difference.
        {"", "2020-12-18 10:00:05", std::nullopt},
        {"2020-12-18 10:00:00", "", std::nullopt},
        {"2020-12-18 10:00:00", " UTC", std::nullopt},
        {"2020-02-30 10:00:00", "2020-12-18 10:00:00", std::nullopt},
        {"2020-12-18 24:00:00", "2020-12-18 10:00:00", std::nullopt},
        {"2020-12-18T10:00:00", "2020-12-18 10:00:00", std::nullopt},
        {"2020-12-18.0 UTC", "2020-12-18 10:00:00", std::nullopt},
    };
    for (const DifferenceCase& c : cases) {
        EXPECT_EQ(clockDifference(c.rtc, c.rx), c.seconds) << c.rtc << " / " << c.rx;
    }
}

TEST(RecordViewRules, CounterText) {
    EXPECT_EQ(counterText(1, 1), "#1 / 1");
    EXPECT_EQ(counterText(12, 340), "#12 / 340");
    // A zero total is printed as given; the index is not checked against it.
    EXPECT_EQ(counterText(1, 0), "#1 / 0");
}

} // namespace
} // namespace kavetra
