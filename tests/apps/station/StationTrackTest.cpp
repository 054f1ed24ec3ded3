// The ground track of /api/track (its query's bounds, its points against Debian's
// python3-skyfield as the oracle) and the satellite's position in /api/records' JSON lines.
#include "apps/station/TrackAnswer.h"
#include "core/io/FileBytes.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/Frames.h"
#include "core/orbit/RecordPositions.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/OrbitTestSupport.h"
#include "support/StationWebRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kavetra {
namespace {

// The element file is read again by each call to elements() and is also named as TLE_FILE in
// placeConf, so the station, the oracle and the test all compute from the same element set.
const std::string kElements = std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle";
// The oracle script sits beside the core orbit tests, reached from the test data folder by going
// one level up.
const std::string kOracle = std::string(KAVETRA_TEST_DATA) + "/../core/orbit/pass_oracle.py";
// The query test's since of "2026-12-11" parses to exactly this value, and the expected TrackQuery
// entries are built on it.
constexpr double kFrom = 1796947200.0; // 2026-12-11 00:00 UTC; the set's epoch is 12:00
// The station's place is written into conf.ini by placeConf and given to the Observer in the
// records test, so the expected positions come from the same observer the station uses.
constexpr double kLatitude = 49.0;
constexpr double kLongitude = 8.4;
constexpr double kAltitude = 120.0;

// EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros can only be used in functions
// that return void; the read's error text goes into the failure message.
orbit::ElementSet elements() {
    const orbit::ElementSetRead read = orbit::findElementSet(*readFileBytes(kElements), 99871);
    EXPECT_TRUE(read.ok()) << read.error;
    return *read.set;
}

// With %g the place prints without trailing zeros, as "LATITUDE = 49", "LONGITUDE = 8.4" and
// "ALTITUDE = 120", each line ending in CRLF.
std::string placeConf() {
    char text[256];
    std::snprintf(text, sizeof text,
                  "TLE_FILE = %s\r\nLATITUDE = %g\r\nLONGITUDE = %g\r\nALTITUDE = %g\r\n",
                  kElements.c_str(), kLatitude, kLongitude, kAltitude);
    return text;
}

// "2026-12-11T00:06:37.0Z" (the track) or "2026-12-11 01:03:15.000 UTC" (a record's rx).
double secondsOf(std::string text) {
    // Turning 'T' into a space lets one strptime format read both forms. The 'T' of "UTC" becomes
    // a space too, which does no harm because that part is only read by atof.
    std::replace(text.begin(), text.end(), 'T', ' ');
    std::tm parts{};
    // strptime returns a pointer just past the whole seconds, so rest holds the fraction and its
    // suffix: ".0Z" in one form, ".000 U C" in the other.
    const char* rest = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
    EXPECT_NE(rest, nullptr) << text;
    // timegm reads the fields as UTC, whatever the local time zone. atof reads ".0Z" or ".000 U C"
    // as 0.0 and stops at the first letter, so only the fraction is added.
    return static_cast<double>(timegm(&parts)) + (rest != nullptr ? std::atof(rest) : 0.0);
}

// Kilometres between two points on a sphere of the Earth's mean radius.
double distanceKm(double lat1, double lon1, double lat2, double lon2) {
    // Haversine formula. d converts degrees to radians, and h is the haversine of the central
    // angle. For example, one degree of latitude gives 2 × 6371 × asin(sin(0.5°)) ≈ 111.2 km.
    const double d = M_PI / 180.0;
    const double s = std::sin((lat2 - lat1) * d / 2);
    const double t = std::sin((lon2 - lon1) * d / 2);
    const double h = s * s + std::cos(lat1 * d) * std::cos(lat2 * d) * t * t;
    return 2 * 6371.0 * std::asin(std::sqrt(h));
}

// now lies 1000.5 s after midnight so that the default bounds are not whole seconds. period is
// passed in rather than taken from elements, so the expected values can be written out in the
// table.
TEST(StationTrack, QueryDefaultsAndBounds) {
    const double now = kFrom + 1000.5;
    const double period = 5700.0;
    using Text = std::optional<std::string>;
    // Each case gives since, until and step as raw query text, where an empty optional means the
    // parameter is absent. As the table shows: a date alone means midnight, since alone reaches
    // two periods ahead, a range may span exactly two days but not one second more, until must
    // come after since, and step must be plain digits with 10 and 397 accepted but 9 and 3601
    // refused.
    const struct {
        const char* name;
        Text since, until, step;
        std::optional<TrackQuery> expected;
    } cases[] = {
        {"the last and the next orbit", {}, {}, {}, TrackQuery{now - period, now + period, 30}},
        {"two orbits from since",
         "2026-12-11T00:00",
         {},
         "60",
         TrackQuery{kFrom, kFrom + 2 * period, 60}},
        {"a range", "2026-12-11", "2026-12-11T03:00:05", "397",
         TrackQuery{kFrom, kFrom + 3 * 3600 + 5, 397}},
        {"two days", "2026-12-11", "2026-12-13", "10", TrackQuery{kFrom, kFrom + 2 * 86400, 10}},
        {"over two days", "2026-12-11", "2026-12-13T00:00:01", {}, std::nullopt},
        {"until before since", "2026-12-11T01:00", "2026-12-11", {}, std::nullopt},
        {"until at since", "2026-12-11", "2026-12-11", {}, std::nullopt},
        {"not a time", "yesterday", {}, {}, std::nullopt},
        {"until not a time", {}, "2026-13-01", {}, std::nullopt},
        {"step too small", {}, {}, "9", std::nullopt},
        {"step too large", {}, {}, "3601", std::nullopt},
        {"step with a unit", {}, {}, "30s", std::nullopt},
        {"step not a number", {}, {}, "", std::nullopt},
        {"step negative", {}, {}, "-30", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // now and period are parameters, so the defaults (now ± period, step 30) come out the same
        // on every run.
        const auto query = trackQuery(c.since, c.until, c.step, now, period);
        // ASSERT stops this case before c.expected is dereferenced when only one side has a value.
        ASSERT_EQ(query.has_value(), c.expected.has_value());
        if (query) {
            EXPECT_DOUBLE_EQ(query->since, c.expected->since);
            EXPECT_DOUBLE_EQ(query->until, c.expected->until);
            EXPECT_DOUBLE_EQ(query->step, c.expected->step);
        }
    }
}

// The track's points are where the oracle puts the satellite, at the oracle's times, one step
// apart from since up to until.
TEST(StationTrack, PointsEqualTheOracles) {
    // The oracle needs skyfield, so without it the test is skipped rather than failed.
    if (!orbit::test::pythonHas("skyfield")) {
        GTEST_SKIP() << "python3-skyfield is not installed (./test.sh installs it)";
    }
    // The oracle's points every 397 s over three hours.
    const std::string command = "/usr/bin/python3 " + kOracle + " " + kElements + " 99871 0 0 0 " +
                                std::to_string(kFrom) + " " + std::to_string(kFrom + 3 * 3600) +
                                " 0";
    const orbit::test::CommandOutput printed = orbit::test::runCommand(command);
    ASSERT_TRUE(printed.ok) << command;
    const std::string& text = printed.text;
    struct Point {
        double time, latitude, longitude, height;
    };
    std::vector<Point> oracle;
    std::istringstream lines(text);
    // Only lines whose first word is "point" are kept. For any other kind, the fields may be left
    // at zero.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        Point point{};
        fields >> kind >> point.time >> point.latitude >> point.longitude >> point.height;
        if (kind == "point") {
            oracle.push_back(point);
        }
    }
    // 10800 s / 397 s gives 27 whole steps, so 28 points from since up to 10719 s. The floor of 25
    // catches an oracle run that printed little or nothing.
    ASSERT_GE(oracle.size(), 25u);

    // The model is built from the same element set the oracle read from the file.
    const orbit::Sgp4 model(elements());
    const TrackQuery query{kFrom, kFrom + 3 * 3600, 397};
    const nlohmann::json answer = nlohmann::json::parse(trackAnswer(model, query));
    const auto& track = answer.at("track");
    // Equal counts mean the track, like the oracle, includes since and stops at the last step that
    // does not pass until.
    ASSERT_EQ(track.size(), oracle.size());
    bool crossedTheDateLine = false;
    for (size_t i = 0; i < oracle.size(); ++i) {
        SCOPED_TRACE(track[i].dump());
        // The times are compared exactly: both are kFrom plus whole multiples of 397 s.
        EXPECT_EQ(secondsOf(track[i].at("time").get<std::string>()), oracle[i].time);
        const double latitude = track[i].at("lat").get<double>();
        const double longitude = track[i].at("lon").get<double>();
        // The ground distance stays within 1 km, and the height in the next line within 1 km too.
        EXPECT_LT(distanceKm(latitude, longitude, oracle[i].latitude, oracle[i].longitude), 1.0);
        EXPECT_NEAR(track[i].at("height_km").get<double>(), oracle[i].height, 1.0);
        EXPECT_GE(longitude, -180.0);
        EXPECT_LE(longitude, 180.0);
        // Two neighbouring longitudes more than 180° apart mean the track wrapped at ±180°.
        // Requiring one such wrap makes sure the range checks above cover a wrapped point.
        crossedTheDateLine =
            crossedTheDateLine ||
            (i > 0 && std::fabs(longitude - track[i - 1].at("lon").get<double>()) > 180);
    }
    EXPECT_TRUE(crossedTheDateLine);
}

// A daily log of `beacons` made-up beacons received on 2026-12-11, near the set's epoch.
void writeEpochHistory(const QString& logs, int beacons) {
    QDir().mkpath(logs);
    // kissLog stamps its beacons on 2020-12-18. Every such date is rewritten so the records fall
    // on the day the element set's epoch lies in. The replacement has the same 10 characters and
    // never contains the searched text, so the loop ends.
    std::string log = synthetic::kissLog(beacons);
    for (size_t at = 0; (at = log.find("2020-12-18", at)) != std::string::npos;) {
        log.replace(at, 10, "2026-12-11");
    }
    // The file is named as the station names its daily logs, by day followed by "_kavetra.kss".
    stationtest::writeText(logs + QStringLiteral("/2026-12-11_kavetra.kss"), log);
}

// With elements: the track around now and the records' positions, the CSV table as before.
// Without: 404 with what is missing, and records without a position.
TEST(StationTrack, TrackAndRecordPositionsFromTheStationsElements) {
    // The range covers the whole day that writeEpochHistory writes into.
    const std::string range = "/api/records?since=2026-12-11&until=2026-12-12";
    {
        stationtest::WebStation web(
            1, QStringLiteral("0.01"), placeConf(),
            [](stationtest::StationFolders& folders) { writeEpochHistory(folders.logs, 20); });
        ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();

        // before and after bracket the request. One second is added to after because time() drops
        // the fraction of a second.
        const double before = static_cast<double>(std::time(nullptr));
        const auto now = web.get("/api/track");
        const double after = static_cast<double>(std::time(nullptr)) + 1;
        ASSERT_TRUE(now);
        ASSERT_EQ(now->status, 200) << now->body;
        const auto track = nlohmann::json::parse(now->body).at("track");
        // meanMotion is in revolutions per day, so for example 15 rev/day gives 5760 s.
        const double period = 86400.0 / elements().meanMotion;
        // The default track spans two periods at the default step of 30 s.
        ASSERT_GE(track.size(), static_cast<size_t>(2 * period / 30));
        const double first = secondsOf(track.front().at("time").get<std::string>());
        const double last = secondsOf(track.back().at("time").get<std::string>());
        // The first point is now − period for some now between before and after; the extra second
        // allows for rounding.
        EXPECT_GE(first, before - period - 1);
        EXPECT_LE(first, after - period);
        // The span is two periods to within one step, since the last step may stop short of until.
        EXPECT_NEAR(last - first, 2 * period, 30);
        EXPECT_EQ(secondsOf(track[1].at("time").get<std::string>()) - first, 30);

        // A step that is too small, a range of three days and a repeated since all get 400, and
        // each body carries the text of the limits.
        for (const std::string bad :
             {"/api/track?step=1", "/api/track?since=2026-12-11&until=2026-12-14",
              "/api/track?since=2026-12-11&since=2026-12-12"}) {
            const auto answer = web.get(bad);
            ASSERT_TRUE(answer) << bad;
            EXPECT_EQ(answer->status, 400) << bad;
            EXPECT_NE(answer->body.find("at most 2 days"), std::string::npos)
                << answer->body.substr(0, 200);
        }

        const auto records = web.get(range);
        ASSERT_TRUE(records);
        ASSERT_EQ(records->status, 200) << records->body;
        // The expected positions come from the same place and elements as the station's, evaluated
        // at each record's rx time.
        const orbit::Observer station(kLatitude, kLongitude, kAltitude);
        const orbit::RecordPositions positions(elements(), station);
        std::istringstream lines(records->body);
        int count = 0;
        // The body is JSON Lines, one record per line, and count is incremented by the loop
        // itself.
        for (std::string line; std::getline(lines, line); ++count) {
            const nlohmann::json record = nlohmann::json::parse(line);
            const double rx = secondsOf(record.at("rx").get<std::string>());
            const auto expected = positions.exactAt(rx);
            ASSERT_TRUE(expected.has_value());
            ASSERT_TRUE(record.contains("position")) << line;
            const auto& position = record.at("position");
            // The tolerance is 1e-3 degrees for both latitude and longitude.
            EXPECT_NEAR(position.at("lat").get<double>(), expected->latitude, 1e-3) << line;
            EXPECT_NEAR(position.at("lon").get<double>(), expected->longitude, 1e-3) << line;
            EXPECT_TRUE(position.contains("elevation")) << line;
        }
        // All 20 written beacons come back as records.
        EXPECT_EQ(count, 20);
        // The CSV table keeps the window's columns.
        const auto csv = web.get(range + "&format=csv");
        ASSERT_TRUE(csv);
        // A height_km column in the CSV would mean the positions had leaked into the table.
        EXPECT_EQ(csv->body.find("height_km"), std::string::npos) << csv->body.substr(0, 300);
    }
    {
        // The second station gets no conf text, so it has no TLE_FILE and no place.
        stationtest::WebStation web(
            1, QStringLiteral("0.01"), {},
            [](stationtest::StationFolders& folders) { writeEpochHistory(folders.logs, 20); });
        ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
        const auto track = web.get("/api/track");
        ASSERT_TRUE(track);
        EXPECT_EQ(track->status, 404);
        // rfind(..., 0) == 0 tests that the body starts with the text.
        EXPECT_EQ(track->body.rfind("no track without ", 0), 0u) << track->body;
        EXPECT_NE(track->body.find("conf.ini"), std::string::npos) << track->body;
        const auto records = web.get(range);
        ASSERT_TRUE(records);
        // The 20 records are still served as 20 newline-ended lines, just without positions.
        EXPECT_EQ(std::count(records->body.begin(), records->body.end(), '\n'), 20);
        EXPECT_EQ(records->body.find("position"), std::string::npos);
    }
}

} // namespace
} // namespace kavetra
