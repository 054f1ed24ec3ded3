// Passes, look angles and the point below the satellite against Debian's python3-skyfield,
// for three stations over seven days of one low orbit; then the searches' own edges.

#include "core/orbit/Passes.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/Frames.h"
#include "support/OrbitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace kavetra::orbit {
namespace {

// The element file for these tests. Both this code and the Python oracle read catalogue 99871 from
// it, so model's default and the number passed to the script must stay the same.
const std::string kElementFile = std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle";
constexpr double kFrom = 1796947200.0; // 2026-12-11 00:00 UTC, the set's epoch is 12:00
// Seven days in seconds, 604800, the length of every week-long search below.
constexpr double kWeek = 7 * 86400.0;

// Reads the whole file into a string. A file that cannot be opened gives empty text, and the
// failure then shows up where the set is looked up.
std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Builds the propagator from the element set of the given catalogue in the test file. A failed
// lookup is recorded as a test failure carrying the reader's error text.
Sgp4 model(std::uint32_t catalogue = 99871) {
    const ElementSetRead read = findElementSet(fileText(kElementFile), catalogue);
    EXPECT_TRUE(read.ok()) << read.error;
    return Sgp4(*read.set);
}

struct Station {
    const char* name;
    double latitude, longitude, heightMetres;
};

// One sample line from the oracle: a time, the sub-satellite latitude, longitude and height, and
// the azimuth, elevation and range seen from the station.
struct OraclePoint {
    double time, latitude, longitude, height, azimuth, elevation, range;
};

struct Oracle {
    std::vector<Pass> passes;
    std::vector<OraclePoint> points;
};

// Runs pass_oracle.py under python3 and parses its output. A line whose first word is "pass" gives
// one pass; any other line gives one sample point, with its first word read and dropped. Both
// lists keep the printed order, which the index-by-index comparison relies on.
Oracle askOracle(const Station& station, double from, double until, double minElevation) {
    std::ostringstream command;
    // Seventeen significant digits let every double reach the script exactly as it is held here,
    // so both sides search the same range from the same station.
    command.precision(17);
    command << "/usr/bin/python3 " << test::scriptFolder() << "/pass_oracle.py " << kElementFile
            << " 99871 " << station.latitude << ' ' << station.longitude << ' '
            << station.heightMetres << ' ' << from << ' ' << until << ' ' << minElevation;
    const test::CommandOutput output = test::runCommand(command.str());
    EXPECT_TRUE(output.ok) << command.str();
    Oracle oracle;
    std::istringstream lines(output.text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "pass") {
            Pass p;
            fields >> p.aos >> p.culmination >> p.los >> p.maxElevation >> p.aosAzimuth >>
                p.losAzimuth;
            oracle.passes.push_back(p);
        } else {
            OraclePoint p{};
            fields >> p.time >> p.latitude >> p.longitude >> p.height >> p.azimuth >> p.elevation >>
                p.range;
            oracle.points.push_back(p);
        }
        // A short or non-numeric line leaves the stream failed, and that line is reported.
        EXPECT_FALSE(fields.fail()) << line;
    }
    return oracle;
}

// Gives the distance between two angles in degrees, folded into 0 to 180 so that a wrap past north
// counts as small. For example, 359.99 and 0.01 give fmod(359.98, 360) = 359.98, and the result is
// 360 - 359.98 = 0.02.
double angleBetween(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

class PassesAgainstSkyfield : public ::testing::TestWithParam<Station> {};

TEST_P(PassesAgainstSkyfield, SamePassesLookAnglesAndSubPoints) {
    if (!test::pythonHas("skyfield")) {
        GTEST_SKIP() << "python3-skyfield is not installed (./test.sh installs it)";
    }
    const Station& station = GetParam();
    const Sgp4 satellite = model();
    const Observer observer(station.latitude, station.longitude, station.heightMetres);
    // The oracle lists passes above 0° over the same week that the search covers, and the two
    // lists must then pair up one to one.
    const Oracle oracle = askOracle(station, kFrom, kFrom + kWeek, 0.0);
    const PassSearch found = findPasses(satellite, observer, kFrom, kFrom + kWeek);
    ASSERT_TRUE(found.ok()) << found.errorText;

    // Requiring at least 20 passes keeps the comparison below from succeeding on an almost empty
    // week.
    ASSERT_GE(oracle.passes.size(), 20u);
    ASSERT_EQ(found.passes.size(), oracle.passes.size());
    double worstTime = 0;
    double worstElevation = 0;
    for (std::size_t i = 0; i < found.passes.size(); ++i) {
        const Pass& got = found.passes[i];
        const Pass& want = oracle.passes[i];
        SCOPED_TRACE("pass " + std::to_string(i) + " at " + std::to_string(want.aos));
        EXPECT_NEAR(got.aos, want.aos, 1.0);
        EXPECT_NEAR(got.los, want.los, 1.0);
        EXPECT_NEAR(got.culmination, want.culmination, 1.0);
        EXPECT_NEAR(got.maxElevation, want.maxElevation, 0.01);
        EXPECT_LT(angleBetween(got.aosAzimuth, want.aosAzimuth), 0.01);
        EXPECT_LT(angleBetween(got.losAzimuth, want.losAzimuth), 0.01);
        // Each pass of this week must have both its rise and its set found.
        EXPECT_TRUE(got.riseFound && got.setFound);
        // The worst differences are kept only for the summary printed at the end; the checks above
        // decide the result.
        worstTime =
            std::max({worstTime, std::fabs(got.aos - want.aos), std::fabs(got.los - want.los)});
        worstElevation = std::max(worstElevation, std::fabs(got.maxElevation - want.maxElevation));
    }
    double worstSubPoint = 0;

    // The oracle's samples over the week, more than 1500 of them, are each compared with this
    // code's position at the same time.
    ASSERT_GT(oracle.points.size(), 1500u);
    for (const OraclePoint& want : oracle.points) {
        SCOPED_TRACE("at " + std::to_string(want.time));
        // Passing the observer adds look angles to the position, and look is dereferenced below on
        // that basis.
        const SatellitePosition got = satellitePosition(satellite, want.time, &observer);
        ASSERT_TRUE(got.ok());
        worstSubPoint = std::max({worstSubPoint, std::fabs(got.subPoint.latitude - want.latitude),
                                  angleBetween(got.subPoint.longitude, want.longitude)});
        EXPECT_NEAR(got.subPoint.latitude, want.latitude, 0.001);
        EXPECT_LT(angleBetween(got.subPoint.longitude, want.longitude), 0.001);
        EXPECT_NEAR(got.subPoint.height, want.height, 0.01);
        EXPECT_NEAR(got.look->elevation, want.elevation, 0.01);
        EXPECT_LT(angleBetween(got.look->azimuth, want.azimuth), 0.01);
        EXPECT_NEAR(got.look->range, want.range, 0.01);
    }
    std::cout << found.passes.size() << " passes; largest differences: AOS/LOS " << worstTime
              << " s, maximum elevation " << worstElevation << "°, sub-satellite point "
              << worstSubPoint << "°\n";
}

// Three stations, from the equator to 78.2° north; the lambda names each instance after its
// station.
INSTANTIATE_TEST_SUITE_P(Stations, PassesAgainstSkyfield,
                         ::testing::Values(Station{"Equator", 0.0, 10.0, 0.0},
                                           Station{"North49", 49.0, 8.4, 115.0},
                                           Station{"North78", 78.2, 15.6, 10.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pass that only just reaches the minimum lasts seconds; it is found wherever the scan's
// steps fall, and a minimum just above its culmination leaves it out. Found by the search
// itself, checked above against the oracle.
TEST(Passes, ShortPassesAtTheMinimumAreFoundWhereverTheStepsFall) {
    const Sgp4 satellite = model();
    const Observer observer(49.0, 8.4, 115.0);
    const PassSearch week = findPasses(satellite, observer, kFrom, kFrom + kWeek);
    ASSERT_TRUE(week.ok());
    std::vector<Pass> low;
    for (const Pass& pass : week.passes) {
        // Only passes culminating under 5° are kept, and the week must hold at least three of
        // them.
        if (pass.maxElevation < 5.0) {
            low.push_back(pass);
        }
    }
    ASSERT_GE(low.size(), 3u);
    for (const Pass& pass : low) {
        SCOPED_TRACE("pass culminating at " + std::to_string(pass.culmination));
        // A minimum 0.002° below the culmination leaves only the top of the pass above it, a
        // window that must last between 1 and 60 s.
        const double minimum = pass.maxElevation - 0.002;
        // Ten start offsets, 0 to 117 s in 13 s steps, shift where the search's steps fall
        // relative to the pass.
        for (double offset = 0.0; offset < 120.0; offset += 13.0) {
            // Less than a revolution on either side: no other pass comes in.
            const double from = pass.culmination - 1500.0 + offset;
            // A 3000 s window that starts 1500 s before the culmination, shifted by the offset.
            const PassSearch near = findPasses(satellite, observer, from, from + 3000.0, minimum);
            ASSERT_EQ(near.passes.size(), 1u) << "offset " << offset;
            const Pass& found = near.passes.front();
            // The culmination found in this narrow search must match the week-long one within 0.01
            // s, with AOS before it and LOS after it.
            EXPECT_NEAR(found.culmination, pass.culmination, 0.01);
            EXPECT_GT(found.duration(), 1.0);
            EXPECT_LT(found.duration(), 60.0);
            EXPECT_LT(found.aos, found.culmination);
            EXPECT_GT(found.los, found.culmination);
        }
        // With the minimum 0.002° above the culmination, the same pass must not appear at all.
        const PassSearch above = findPasses(satellite, observer, pass.culmination - 1500.0,
                                            pass.culmination + 1500.0, pass.maxElevation + 0.002);
        EXPECT_TRUE(above.passes.empty());
    }
}

// A range that ends inside a pass and the next one that starts there both give that pass
// whole and the same; together they give the passes of both ranges searched at once.
TEST(Passes, APassAcrossTheRangesEndIsGivenWholeToBothRanges) {
    const Sgp4 satellite = model();
    const Observer observer(78.2, 15.6, 10.0);
    const PassSearch week = findPasses(satellite, observer, kFrom, kFrom + kWeek);
    // More than 50 passes in the week at 78.2° north, so the middle one lies well inside the week.
    ASSERT_GT(week.passes.size(), 50u);
    const Pass& middle = week.passes[week.passes.size() / 2];
    // Splits the range 30% of the way through the middle pass; for example, a 600 s pass is split
    // 180 s after its AOS.
    const double split = middle.aos + 0.3 * middle.duration();
    const PassSearch first = findPasses(satellite, observer, kFrom, split);
    const PassSearch second = findPasses(satellite, observer, split, kFrom + kWeek);
    ASSERT_FALSE(first.passes.empty());
    ASSERT_FALSE(second.passes.empty());
    // The last pass of the first range and the first pass of the second are both the split pass.
    const Pass& end = first.passes.back();
    const Pass& start = second.passes.front();
    // The scans' steps fall elsewhere: the same to the root finding's millisecond.
    EXPECT_NEAR(end.aos, start.aos, 0.002);
    EXPECT_NEAR(end.los, start.los, 0.002);
    EXPECT_NEAR(end.maxElevation, start.maxElevation, 1e-6);
    // Both copies reach across the split, rising before it and setting after it.
    EXPECT_LT(start.aos, split);
    EXPECT_GT(end.los, split);

    // The split pass appears in both halves, so the sum of their counts minus one must equal the
    // week's count.
    ASSERT_EQ(first.passes.size() + second.passes.size() - 1, week.passes.size());
    std::vector<Pass> joined = first.passes;
    // Drops the second half's copy of the split pass before comparing with the week pass by pass,
    // within 0.01 s.
    joined.insert(joined.end(), second.passes.begin() + 1, second.passes.end());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        EXPECT_NEAR(joined[i].aos, week.passes[i].aos, 0.01);
        EXPECT_NEAR(joined[i].los, week.passes[i].los, 0.01);
    }
}

} // namespace
} // namespace kavetra::orbit
