/*
 * Tests the two readers that turn time text into UTC milliseconds: receiveTimeMilliseconds for the
 * receive-time forms that end in " UTC", and commandLineTime for a date with an optional 'T' and
 * time. Any other text gives no value.
 */
#include "core/telemetry/ReceiveTime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavetra {
namespace {

// 2026-12-01 00:00:00 UTC.
constexpr UtcMilliseconds december1 = 1796083200000;

// A missing value means the text must be refused.
struct TimeCase {
    std::string text;
    std::optional<UtcMilliseconds> milliseconds;
};

TEST(ReceiveTime, ReadsEveryFormThatTheReadersWrite) {
    // Digits after the point count as milliseconds as written, one to three of them, so ".5" is 5
    // ms and ".50" is 50 ms; four digits, no digits, out-of-range fields, impossible dates, a
    // doubled space or text after " UTC" are refused.
    const TimeCase cases[] = {
        // Live feed and text timestamp frames.
        {"2026-12-01 12:00:00.001 UTC", december1 + 12 * 3600000 + 1},
        {"2026-12-01 12:00:00.999 UTC", december1 + 12 * 3600000 + 999},
        // A binary timestamp frame writes the milliseconds without leading zeros: .50 is 50 ms.
        {"2026-12-01 12:00:00.50 UTC", december1 + 12 * 3600000 + 50},
        {"2026-12-01 12:00:00.5 UTC", december1 + 12 * 3600000 + 5},
        // ... and leaves the time out at midnight.
        {"2026-12-01.0 UTC", december1},
        {"2026-12-01.7 UTC", december1 + 7},
        // SatNOGS lines.
        {"2026-12-01 23:59:59 UTC", december1 + 86399000},
        {"1970-01-01 00:00:00 UTC", 0},
        {"2024-02-29 00:00:01 UTC", 1709164801000},
        // Nothing else.
        {"", std::nullopt},
        {"2026-12-01 12:00:00.001", std::nullopt},
        {"2026-12-01 12:00:00.1234 UTC", std::nullopt},
        {"2026-12-01 12:00:00. UTC", std::nullopt},
        {"2026-12-01 24:00:00 UTC", std::nullopt},
        {"2026-12-01 12:60:00 UTC", std::nullopt},
        {"2025-02-29 12:00:00 UTC", std::nullopt},
        {"2026-13-01 12:00:00 UTC", std::nullopt},
        {"2026-12-01 12:00 UTC", std::nullopt},
        {"x026-12-01 12:00:00 UTC", std::nullopt},
        {"2026-12-01  12:00:00 UTC", std::nullopt},
        {"2026-12-01 12:00:00 UTCX", std::nullopt},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(receiveTimeMilliseconds(c.text), c.milliseconds) << c.text;
    }
}

TEST(ReceiveTime, CommandLineTakesADateOrADateAndMinuteOrSecond) {
    // Traced: "2026-12-01T23:59" is 23 × 3600000 + 59 × 60000 = 86340000 ms after December 1;
    // fields take two digits, seconds stay below 60, and the separator is a 'T', not a space.
    const TimeCase cases[] = {
        {"2026-12-01", december1},
        {"2026-12-01T12:00", december1 + 12 * 3600000},
        {"2026-12-01T23:59", december1 + 86340000},
        {"2026-12-01 12:00", std::nullopt},
        {"2026-12-01T12:00:30", december1 + 12 * 3600000 + 30000},
        {"2026-12-01T23:59:59", december1 + 86399000},
        {"2026-12-01T12:00:60", std::nullopt},
        {"2026-12-01T12:00:5", std::nullopt},
        {"2026-12-01T12:00:", std::nullopt},
        {"2026-12-01T24:00", std::nullopt},
        {"2026-12-1", std::nullopt},
        {"2026-12-01T", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(commandLineTime(c.text), c.milliseconds) << c.text;
    }
}

} // namespace
} // namespace kavetra
