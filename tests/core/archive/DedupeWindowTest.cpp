// Which records are copies of records already written.

#include "core/archive/DedupeWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace kavetra {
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

TEST(DedupeWindow, ACopyLiesStrictlyWithinTheWindowInEitherDirection) {
    DedupeWindow filter(600000);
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

TEST(DedupeWindow, BlocksAreCopiesByClockAndValues) {
    DedupeWindow filter(600000);
    EXPECT_FALSE(filter.isCopy(block("2020-12-18 10:00:00", 1)));
    EXPECT_TRUE(filter.isCopy(block("2020-12-18 10:00:00", 1)));
    EXPECT_FALSE(filter.isCopy(block("2020-12-18 10:00:00", 2)));
    EXPECT_FALSE(filter.isCopy(block("2020-12-18 10:00:01", 1)));
    // A beacon whose frame happens to hold the same bytes is no block.
    EXPECT_FALSE(filter.isCopy(beacon("2020-12-18 10:00:00", std::nullopt)));
}

// A long run in time order forgets what lies far behind, yet finds every copy.
TEST(DedupeWindow, ALongRunInTimeOrderStaysSmallAndExact) {
    DedupeWindow filter(600000);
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

// The rule written out plainly, as a map from key to the times it was written at, with the
// same forgetting: what the filter must decide, record by record.
class PlainFilter {
public:
    explicit PlainFilter(long long window) : m_window(window) {}

    bool isCopy(const ArchiveRecord& record) {
        const std::string key = record.textDump ? "T" + record.record.rtcText : "F" + record.frame;
        if (m_timeless.count(key) > 0) {
            return true;
        }
        const auto found = m_timed.find(key);
        if (!record.time) {
            if (found != m_timed.end()) {
                return true;
            }
            m_timeless.insert(key);
            return false;
        }
        if (found != m_timed.end()) {
            for (const long long written : found->second) {
                if (std::llabs(written - *record.time) < m_window) {
                    return true;
                }
            }
        }
        if (m_count >= m_forgetAbove) {
            for (auto it = m_timed.begin(); it != m_timed.end();) {
                auto& times = it->second;
                const auto far = std::remove_if(times.begin(), times.end(), [&](long long t) {
                    return std::llabs(t - *record.time) >= m_window;
                });
                m_count -= static_cast<size_t>(times.end() - far);
                times.erase(far, times.end());
                it = times.empty() ? m_timed.erase(it) : std::next(it);
            }
            m_forgetAbove = std::max(m_forgetAbove, 2 * m_count);
        }
        m_timed[key].push_back(*record.time);
        ++m_count;
        return false;
    }

private:
    long long m_window;
    std::map<std::string, std::vector<long long>> m_timed;
    std::set<std::string> m_timeless;
    size_t m_count = 0;
    size_t m_forgetAbove = 16384;
};

// Archives in no order, with copies near and far, frames of a few hundred kinds and some
// without a receive time, long enough that the filter forgets many times: every decision is
// the plain rule's.
TEST(DedupeWindow, DecidesAsThePlainRuleInAnyOrder) {
    struct Case {
        const char* name;
        long long spread; // how far receive times jump about, in ms
        int kinds;        // distinct frames
    };
    const Case cases[] = {
        {"in order with copies", 0, 5000},
        {"shuffled within hours", 4 * 3600 * 1000LL, 3000},
        {"shuffled within a window", 300 * 1000LL, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(11);
        DedupeWindow filter(600000);
        PlainFilter plain(600000);
        long long copies = 0;
        for (int i = 0; i < 120000; ++i) {
            const long long base = i * 20000LL;
            const long long jitter =
                c.spread > 0 ? static_cast<long long>(random() % c.spread) - c.spread / 2 : 0;
            const bool timeless = random() % 1000 == 0;
            const std::string frame =
                std::string(80, 'x') + std::to_string(random() % static_cast<unsigned>(c.kinds));
            const ArchiveRecord record = beacon(
                frame, timeless ? std::nullopt : std::optional<UtcMilliseconds>(base + jitter));
            const bool copy = filter.isCopy(record);
            ASSERT_EQ(copy, plain.isCopy(record)) << i;
            copies += copy ? 1 : 0;
        }
        EXPECT_GT(copies, 1000);
        EXPECT_LT(copies, 119000);
    }
}

} // namespace
} // namespace kavetra
