#include "core/receive/ReconnectSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavetra {
namespace {

std::vector<int> delays(ReconnectSchedule& schedule, int count) {
    std::vector<int> result;
    for (int i = 0; i < count; ++i) {
        result.push_back(schedule.nextDelay().value_or(-1));
    }
    return result;
}

TEST(ReconnectSchedule, DoublesUpToFiveMinutes) {
    const struct {
        int configured;
        std::vector<int> delays;
    } cases[] = {
        {1, {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300}},
        {10, {10, 20, 40, 80, 160, 300, 300}},
        {150, {150, 300, 300}},
        {299, {299, 300}},
        // A longer delay than five minutes is what the user asked for: kept, never doubled.
        {600, {600, 600}},
        {2147483647, {2147483647, 2147483647}},
    };
    for (const auto& c : cases) {
        ReconnectSchedule schedule(c.configured);
        EXPECT_TRUE(schedule.enabled());
        EXPECT_EQ(delays(schedule, static_cast<int>(c.delays.size())), c.delays) << c.configured;
    }
}

// The station's ceiling: its server is tried at least once a minute however long it was away,
// unless the operator asked for a longer first delay.
TEST(ReconnectSchedule, AStationsCeilingIsOneMinute) {
    const struct {
        int configured;
        std::vector<int> delays;
    } cases[] = {
        {5, {5, 10, 20, 40, 60, 60}},
        {45, {45, 60, 60}},
        {90, {90, 90}},
    };
    for (const auto& c : cases) {
        ReconnectSchedule schedule(c.configured, ReconnectSchedule::stationLongestDelay);
        EXPECT_EQ(delays(schedule, static_cast<int>(c.delays.size())), c.delays) << c.configured;
        schedule.reset();
        EXPECT_EQ(schedule.nextDelay(), c.configured);
    }
}

TEST(ReconnectSchedule, ZeroOrLessMeansNoReconnection) {
    for (int configured : {0, -5}) {
        ReconnectSchedule schedule(configured);
        EXPECT_FALSE(schedule.enabled());
        EXPECT_FALSE(schedule.nextDelay().has_value());
    }
    ReconnectSchedule absent;
    EXPECT_FALSE(absent.nextDelay().has_value());
}

TEST(ReconnectSchedule, ASuccessfulConnectionStartsOver) {
    ReconnectSchedule schedule(5);
    EXPECT_EQ(delays(schedule, 3), (std::vector<int>{5, 10, 20}));
    schedule.reset();
    EXPECT_EQ(delays(schedule, 2), (std::vector<int>{5, 10}));
}

} // namespace
} // namespace kavetra
