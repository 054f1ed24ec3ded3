// The station pass by pass: a day of the clock going on in steps of a second, with beacons in
// and outside the passes; a start during a pass, a clock set back, new elements meanwhile; the
// pass log's lines read back.

#include "core/orbit/PassTracker.h"
#include "core/orbit/PassLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavetra::orbit {
namespace {

constexpr double kFrom = 1796947200.0; // 2026-12-11 00:00 UTC, the set's epoch is 12:00

std::shared_ptr<const Sky> sky(double minElevation = 0.0) {
    std::ifstream file(std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle");
    std::stringstream text;
    text << file.rdbuf();
    const ElementSetRead read = findElementSet(text.str(), 99871);
    EXPECT_TRUE(read.ok()) << read.error;
    return std::make_shared<const Sky>(*read.set, 49.0, 8.4, 120.0, minElevation);
}

std::vector<Pass> passesOf(const Sky& place, double from, double until) {
    const PassSearch search =
        findPasses(place.model, place.observer, from, until, place.minElevation);
    EXPECT_TRUE(search.ok()) << search.errorText;
    return search.passes;
}

// A clock that goes on a second at a time; every finished pass with the moment it was told.
struct Told {
    WatchedPass watched;
    double at;
};

TEST(PassTracker, FollowsEveryPassOnceWithTheBeaconsReceivedDuringIt) {
    for (const double minElevation : {0.0, 10.0}) {
        SCOPED_TRACE(minElevation);
        const auto place = sky(minElevation);
        const double until = kFrom + 86400.0;
        std::vector<Pass> expected = passesOf(*place, kFrom, until);
        // The clock stops at `until`: a pass still going on then has not ended.
        std::erase_if(expected, [until](const Pass& pass) { return pass.los > until - 1; });
        ASSERT_GE(expected.size(), 3u);
        // Beacons: pass i brings i of them (the first none), at its rise, then inside; one a
        // minute before each rise and one a second after each set are outside.
        std::vector<double> beacons;
        long long outside = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Pass& pass = expected[i];
            for (std::size_t k = 0; k < i; ++k) {
                beacons.push_back(k == 0
                                      ? pass.aos + 0.001
                                      : pass.aos + (pass.los - pass.aos) * static_cast<double>(k) /
                                                       static_cast<double>(i + 1));
            }
            if (pass.aos - 60 > kFrom && pass.los + 1 < until) {
                beacons.push_back(pass.aos - 60);
                beacons.push_back(pass.los + 1);
                outside += 2;
            }
        }
        std::sort(beacons.begin(), beacons.end());

        PassTracker tracker(place, kFrom);
        std::vector<Told> told;
        std::size_t nextBeacon = 0;
        for (double now = kFrom; now <= until; now += 1.0) {
            // The beacons of the second come before the clock's tick, as a read does.
            while (nextBeacon < beacons.size() && beacons[nextBeacon] <= now) {
                tracker.noteBeacon(beacons[nextBeacon++]);
            }
            tracker.advance(now);
            for (const WatchedPass& watched : tracker.takeFinished()) {
                told.push_back({watched, now});
            }
            if (now == kFrom) {
                ASSERT_TRUE(tracker.next().has_value());
                EXPECT_DOUBLE_EQ(tracker.next()->aos, expected.front().aos);
            }
        }
        ASSERT_EQ(told.size(), expected.size());
        for (std::size_t i = 0; i < told.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(told[i].watched.pass.aos, expected[i].aos, 1e-6);
            EXPECT_NEAR(told[i].watched.pass.los, expected[i].los, 1e-6);
            EXPECT_EQ(told[i].watched.beacons, static_cast<long long>(i));
            EXPECT_FALSE(told[i].watched.partial);
            // Told at the first tick after the set.
            EXPECT_GE(told[i].at, expected[i].los);
            EXPECT_LT(told[i].at, expected[i].los + 1.0);
        }
        EXPECT_EQ(tracker.beaconsOutside(), static_cast<unsigned long long>(outside));
        EXPECT_TRUE(tracker.error().empty());
    }
}

TEST(PassTracker, AStartDuringAPassAClockSetBackAndNewElements) {
    const auto place = sky();
    const std::vector<Pass> passes = passesOf(*place, kFrom, kFrom + 86400.0);
    ASSERT_GE(passes.size(), 3u);
    const Pass& first = passes[0];
    const Pass& second = passes[1];

    // Started at the culmination: the pass is partial, and no miss however high.
    PassTracker tracker(place, first.culmination);
    tracker.advance(first.culmination);
    ASSERT_TRUE(tracker.current().has_value());
    EXPECT_TRUE(tracker.current()->partial);
    EXPECT_DOUBLE_EQ(tracker.current()->pass.aos, first.aos);
    // New elements during the pass: it goes on with its beacons.
    tracker.noteBeacon(first.culmination + 1);
    tracker.setSky(sky());
    tracker.advance(first.culmination + 2);
    ASSERT_TRUE(tracker.current().has_value());
    EXPECT_EQ(tracker.current()->beacons, 1);
    tracker.advance(first.los);
    std::vector<WatchedPass> finished = tracker.takeFinished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0].partial);
    EXPECT_EQ(finished[0].beacons, 1);
    EXPECT_FALSE(tracker.current().has_value());
    ASSERT_TRUE(tracker.next().has_value());
    EXPECT_DOUBLE_EQ(tracker.next()->aos, second.aos);

    // The clock set back into the pass that ended: it is not watched a second time.
    tracker.advance(first.culmination);
    EXPECT_FALSE(tracker.current().has_value());
    tracker.advance(first.los + 10);
    EXPECT_TRUE(tracker.takeFinished().empty());
    // The next pass, watched whole.
    tracker.advance(second.aos);
    ASSERT_TRUE(tracker.current().has_value());
    EXPECT_FALSE(tracker.current()->partial);
    // A beacon whose time is ahead of the last tick moves the clock on first: one read can
    // hold the pass's first beacon before the tick sees the rise.
    PassTracker early(place, kFrom);
    early.advance(second.aos - 0.5);
    early.noteBeacon(second.aos + 0.2);
    ASSERT_TRUE(early.current().has_value());
    EXPECT_EQ(early.current()->beacons, 1);
    EXPECT_EQ(early.beaconsOutside(), 0u);
}

TEST(PassTracker, AMissedPassIsAHighPassWatchedWholeWithoutABeacon) {
    const struct {
        double maxElevation;
        long long beacons;
        bool partial;
        bool missed;
    } cases[] = {
        {30.0, 0, false, true},  {72.5, 0, false, true}, {29.99, 0, false, false},
        {45.0, 1, false, false}, {45.0, 0, true, false},
    };
    for (const auto& c : cases) {
        WatchedPass watched;
        watched.pass.maxElevation = c.maxElevation;
        watched.beacons = c.beacons;
        watched.partial = c.partial;
        EXPECT_EQ(missedPass(watched), c.missed) << c.maxElevation << " " << c.beacons;
    }
}

TEST(PassLog, LinesReadBackAndTheDayIsTheSetsDay) {
    WatchedPass watched;
    watched.pass = {1797038645.66, 1797038900.04, 1797039199.96, 42.126, 350.004, 0, 171.5};
    watched.beacons = 17;
    const std::string line = passLogLine(watched, 99871);
    EXPECT_EQ(line, "{\"norad_id\":99871,\"aos\":\"2026-12-12T01:24:05.7Z\","
                    "\"culmination\":\"2026-12-12T01:28:20.0Z\",\"los\":\"2026-12-12T01:33:20.0Z\","
                    "\"max_elevation\":42.13,\"aos_azimuth\":350.0,\"los_azimuth\":171.5,"
                    "\"beacons\":17}\n");
    const auto read = parsePassLogLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->catalogueNumber, 99871u);
    EXPECT_NEAR(read->watched.pass.aos, watched.pass.aos, 0.05);
    EXPECT_NEAR(read->watched.pass.los, watched.pass.los, 0.05);
    EXPECT_NEAR(read->watched.pass.maxElevation, 42.13, 1e-9);
    EXPECT_EQ(read->watched.beacons, 17);
    EXPECT_FALSE(read->watched.partial);
    watched.partial = true;
    EXPECT_TRUE(parsePassLogLine(passLogLine(watched, 5))->watched.partial);

    for (const std::string& bad :
         {std::string(""), std::string("{\"norad_id\":1,\"aos\":\"2026-12-1"), std::string("[1,2]"),
          line.substr(0, line.find(",\"beacons\"")) + "}",
          std::string("{\"norad_id\":99871,\"aos\":\"yesterday\",\"culmination\":\"2026-12-"
                      "12T01:28:20.0Z\",\"los\":\"2026-12-12T01:33:20.0Z\",\"max_elevation\":1,"
                      "\"aos_azimuth\":1,\"los_azimuth\":1,\"beacons\":1}")}) {
        EXPECT_FALSE(parsePassLogLine(bad).has_value()) << bad;
    }
    // A whole log: another satellite's pass and a torn line skipped, the last line read
    // without its end (a write cut short by a crash ends there).
    watched.partial = false;
    const std::string log = passLogLine(watched, 99871) + passLogLine(watched, 12345) +
                            "{\"norad_id\":99871,\"aos\n" + passLogLine(watched, 99871) +
                            line.substr(0, line.size() - 1);
    const std::vector<WatchedPass> passes = passesOfLog(log, 99871);
    ASSERT_EQ(passes.size(), 3u);
    for (const WatchedPass& pass : passes) {
        EXPECT_EQ(pass.beacons, 17);
        EXPECT_NEAR(pass.pass.los, watched.pass.los, 0.05);
    }
    EXPECT_TRUE(passesOfLog("", 99871).empty());

    EXPECT_EQ(dailyPassLogName(1797119999.9), "2026-12-12_kavetra-passes.jsonl");
    EXPECT_EQ(dailyPassLogName(1797120000.0), "2026-12-13_kavetra-passes.jsonl");
}

} // namespace
} // namespace kavetra::orbit
