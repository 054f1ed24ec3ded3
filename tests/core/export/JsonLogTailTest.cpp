/*
 * Checks lastJsonLogMark, which reads yesterday's and today's daily JSON logs in a folder and
 * reports the newest line. It gives that line's receive millisecond, how many final lines share it
 * and its record number. Each case writes both day files with writeDay, then compares all three
 * fields or expects no mark.
 */
#include "core/export/JsonLogTail.h"

#include "core/export/JsonLinesLog.h"
#include "core/io/FileBytes.h"
#include "core/telemetry/DailyLogNames.h"
#include "support/ExportTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kavetra {
namespace {

// 2026-12-13 12:00:00 UTC.
constexpr std::int64_t noon = 1797163200000;
// 24 × 60 × 60 × 1000, so noon - dayMs is the same hour the day before and writeDay names
// yesterday's file from it.
constexpr std::int64_t dayMs = 86'400'000;

// A minimal log line in which only the record number and rx vary, with rtc and flags left empty.
std::string line(long long number, const char* rx) {
    return "{\"record\":" + std::to_string(number) + ",\"rtc\":\"\",\"flags\":\"\",\"rx\":\"" + rx +
           "\",\"values\":[1.5]}\n";
}

void writeDay(const std::filesystem::path& folder, std::int64_t dayOf, const std::string& text) {
    writeFileBytes(folder / dailyJsonLogName(std::chrono::system_clock::time_point{
                                std::chrono::milliseconds(dayOf)}),
                   text);
}

// Where the JSON logs stop: the newest line's millisecond, how many lines share it at the end,
// its number; from yesterday's log when today's has none; nothing without any line.
TEST(JsonLogTail, TheNewestLineAndItsMillisecond) {
    const struct {
        const char* name;
        std::string yesterday;
        std::string today;
        // The expected mark is written as an offset from noon: 11:59:59.250 is noon - 750, 11:00
        // is noon - 3'600'000, and 23:00 the day before is noon - 13 hours.
        std::optional<JsonLogMark> mark;
    } cases[] = {
        {"three lines, two in the last millisecond", "",
         line(7, "2026-12-13 11:59:59.100 UTC") + line(8, "2026-12-13 11:59:59.250 UTC") +
             line(9, "2026-12-13 11:59:59.250 UTC"),
         JsonLogMark{noon - 750, 2, 9}},
        {"a cut last line is not counted", "",
         line(3, "2026-12-13 11:00:00.000 UTC") + "{\"record\":4,\"rx\":\"2026-12",
         JsonLogMark{noon - 3'600'000, 1, 3}},
        {"today's log empty", line(5, "2026-12-12 23:00:00.000 UTC"), "",
         JsonLogMark{noon - 13 * 3'600'000, 1, 5}},
        {"no line anywhere", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder folder;
        writeDay(folder.path(), noon - dayMs, c.yesterday);
        writeDay(folder.path(), noon, c.today);
        const auto mark = lastJsonLogMark(folder.path(), noon - dayMs, noon);
        ASSERT_EQ(mark.has_value(), c.mark.has_value());
        if (mark) {
            EXPECT_EQ(mark->receivedAtMs, c.mark->receivedAtMs);
            EXPECT_EQ(mark->linesInMillisecond, c.mark->linesInMillisecond);
            EXPECT_EQ(mark->recordNumber, c.mark->recordNumber);
        }
    }
}

} // namespace
} // namespace kavetra
