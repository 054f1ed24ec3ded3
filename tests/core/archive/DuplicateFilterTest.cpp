// Which records are copies of records already written.

#include "core/archive/DuplicateFilter.h"

#include <gtest/gtest.h>

namespace kavetra::cli {
namespace {

ArchiveRecord beacon(const std::string& frame, std::optional<UtcMilliseconds> time) {
    ArchiveRecord record;
    record.frame = frame;
    record.time = time;
    return record;
}

ArchiveRecord block(const std::string& clock, double value) {
    ArchiveRecord record;
    record.textDump = true;
    record.record.rtcText = clock;
    record.record.channelValues[20] = value;
    return record;
}

TEST(DuplicateFilter, ACopyLiesStrictlyWithinTheWindowInEitherDirection) {
    DuplicateFilter filter(600000);
    EXPECT_FALSE(filter.isCopy(beacon("A", 1000000)));
    EXPECT_TRUE(filter.isCopy(beacon("A", 1000000 + 599999)));
    EXPECT_TRUE(filter.isCopy(beacon("A", 1000000 - 599999)));
    // A copy that was left out does not count as written.
    EXPECT_FALSE(filter.isCopy(beacon("A", 1000000 + 600000)));
    EXPECT_FALSE(filter.isCopy(beacon("A", 1000000 - 600000)));
    EXPECT_FALSE(filter.isCopy(beacon("B", 1000000)));
    // Without a receive time the distance is unknown: a copy whatever it is.
    EXPECT_TRUE(filter.isCopy(beacon("B", std::nullopt)));
    EXPECT_FALSE(filter.isCopy(beacon("C", std::nullopt)));
    EXPECT_TRUE(filter.isCopy(beacon("C", 5)));
}

TEST(DuplicateFilter, BlocksAreCopiesByClockAndValues) {
    DuplicateFilter filter(600000);
    EXPECT_FALSE(filter.isCopy(block("2020-12-18 10:00:00", 1)));
    EXPECT_TRUE(filter.isCopy(block("2020-12-18 10:00:00", 1)));
    EXPECT_FALSE(filter.isCopy(block("2020-12-18 10:00:00", 2)));
    EXPECT_FALSE(filter.isCopy(block("2020-12-18 10:00:01", 1)));
    // A beacon whose frame happens to hold the same bytes is no block.
    EXPECT_FALSE(filter.isCopy(beacon("2020-12-18 10:00:00", std::nullopt)));
}

// A long run in time order forgets what lies far behind, yet finds every copy.
TEST(DuplicateFilter, ALongRunInTimeOrderStaysSmallAndExact) {
    DuplicateFilter filter(600000);
    for (int i = 0; i < 200000; ++i) {
        const UtcMilliseconds time = i * 1000LL;
        const std::string frame = "frame " + std::to_string(i);
        ASSERT_FALSE(filter.isCopy(beacon(frame, time))) << i;
        if (i >= 5) {
            // The copy of a beacon 5 s old, as a second station heard it.
            const std::string older = "frame " + std::to_string(i - 5);
            ASSERT_TRUE(filter.isCopy(beacon(older, time))) << i;
        }
    }
    EXPECT_LT(filter.remembered(), 40000u);
}

} // namespace
} // namespace kavetra::cli
