// The records' positions between exact propagations: within 10 m of the exact ones for a low,
// a low eccentric and a deep-space orbit, and the same whatever order records come in.

#include "core/orbit/RecordPositions.h"
#include "core/orbit/ElementSet.h"
#include "support/OrbitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <vector>

namespace kavetra::orbit {
namespace {

struct Orbit {
    const char* name;
    const char* line1;
    const char* line2;
};

// The satellite's low orbit, one of eccentricity 0.1 (perigee 860 km, two hours) and a 12-hour
// Molniya orbit (deep space, eccentricity 0.71).
const Orbit kOrbits[] = {
    {"low", "1 99871U 26001A   26345.50000000  .00001500  00000-0  75000-4 0  9990",
     "2 99871  97.4500 120.0000 0012000  90.0000 270.2000 15.18000000 12342"},
    {"eccentric", "1 99875U 26004A   26345.50000000  .00000000  00000-0  00000-0 0  9990",
     "2 99875  63.0000  40.0000 1000000 300.0000  10.0000 12.00000000 10000"},
    {"molniya", "1 99873U 26002A   26345.50000000  .00000120  00000-0  10000-3 0  9998",
     "2 99873  63.4000 280.0000 7100000 270.0000  20.0000  2.00560000  1004"},
};

// The distance in km between two positions, through the Earth-fixed frame.
double distanceKm(const RecordPosition& a, const RecordPosition& b) {
    const Vector3 p = earthFixedFromGeodetic({a.latitude, a.longitude, a.heightKm});
    const Vector3 q = earthFixedFromGeodetic({b.latitude, b.longitude, b.heightKm});
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

class RecordPositionsInterpolated : public ::testing::TestWithParam<Orbit> {};

TEST_P(RecordPositionsInterpolated, WithinTenMetresOfTheExactPropagation) {
    const Orbit& orbit = GetParam();
    const ElementSetRead read =
        parseElementSet(test::withChecksum(orbit.line1), test::withChecksum(orbit.line2));
    ASSERT_TRUE(read.ok()) << read.error;
    const RecordPositions positions(*read.set, Observer(78.2, 15.6, 10.0));
    PositionCursor cursor(positions);
    const double epoch = read.set->epochUnixSeconds();
    double worst = 0;
    double worstLook = 0;
    int checked = 0;
    // Two days, every 7.3 s: every part of a step, perigees included.
    for (double t = epoch - 86400.0; t < epoch + 86400.0; t += 7.3) {
        const std::optional<RecordPosition> got = cursor.at(t);
        const std::optional<RecordPosition> want = positions.exactAt(t);
        ASSERT_TRUE(got && want) << t;
        const double off = distanceKm(*got, *want);
        worst = std::max(worst, off);
        ASSERT_LE(off, 0.010) << orbit.name << " at " << t;
        ASSERT_TRUE(got->look && want->look);
        // The range differs by at most what the position does; the angles by as much seen
        // from the station.
        const double lookOff = std::fabs(got->look->rangeKm - want->look->rangeKm);
        worstLook = std::max(worstLook, lookOff);
        ASSERT_LE(lookOff, 0.010) << orbit.name << " at " << t;
        ++checked;
    }
    EXPECT_GT(checked, 20000);
    std::cout << orbit.name << ": step " << positions.step() << " s, largest distance from the "
              << "exact position " << worst * 1000.0 << " m, of the range " << worstLook * 1000.0
              << " m\n";
}

INSTANTIATE_TEST_SUITE_P(Orbits, RecordPositionsInterpolated, ::testing::ValuesIn(kOrbits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordPositions, TheOrderOfRecordsChangesNoPosition) {
    const ElementSetRead read =
        parseElementSet(test::withChecksum(kOrbits[0].line1), test::withChecksum(kOrbits[0].line2));
    ASSERT_TRUE(read.ok()) << read.error;
    const RecordPositions positions(*read.set, std::nullopt);
    const double epoch = read.set->epochUnixSeconds();
    std::vector<double> times;
    for (double t = epoch; t < epoch + 3 * 3600.0; t += 4.1) {
        times.push_back(t);
    }
    PositionCursor inOrder(positions);
    std::vector<RecordPosition> expected;
    for (const double t : times) {
        expected.push_back(*inOrder.at(t));
    }
    std::vector<size_t> order(times.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    PositionCursor shuffled(positions);
    for (const size_t i : order) {
        const std::optional<RecordPosition> got = shuffled.at(times[i]);
        ASSERT_TRUE(got);
        // Bit for bit: the table of a sorted run equals that of one in reading order.
        EXPECT_EQ(got->latitude, expected[i].latitude) << times[i];
        EXPECT_EQ(got->longitude, expected[i].longitude) << times[i];
        EXPECT_EQ(got->heightKm, expected[i].heightKm) << times[i];
        EXPECT_FALSE(got->look);
    }
}

TEST(RecordPositions, NoPositionWhereTheModelHasNone) {
    // Drag enough to bring a low orbit down within days: long after, no position, exact or
    // interpolated, and no look either.
    const ElementSetRead read =
        parseElementSet(test::withChecksum("1 99876U 26005A   26345.50000000  .00100000  00000-0  "
                                           "10000-1 0  9990"),
                        test::withChecksum("2 99876  51.6000 100.0000 0005000  90.0000 270.0000 "
                                           "16.20000000 10000"));
    ASSERT_TRUE(read.ok()) << read.error;
    const RecordPositions positions(*read.set, Observer(0.0, 0.0));
    PositionCursor cursor(positions);
    const double late = read.set->epochUnixSeconds() + 365 * 86400.0;
    EXPECT_FALSE(positions.exactAt(late));
    EXPECT_FALSE(cursor.at(late));
    EXPECT_TRUE(cursor.at(read.set->epochUnixSeconds()));
}

} // namespace
} // namespace kavetra::orbit
