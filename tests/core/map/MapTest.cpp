// The map drawing against known points: the points below the satellite of a committed element
// set (Debian's python3-skyfield as the oracle) on the pixels the projection gives, a ground
// track over the date line drawn without a line across the map, and the horizon circle of a
// station at 78° N around the pole.

#include "core/map/MapDrawing.h"
#include "core/map/MapGeometry.h"
#include "core/map/MapProjection.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/Frames.h"
#include "support/OrbitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

namespace kavetra::map {
namespace {

const std::string kElements = std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle";
const std::string kOracle = std::string(KAVETRA_TEST_DATA) + "/../core/orbit/pass_oracle.py";
constexpr double kFrom = 1796947200.0; // 2026-12-11 00:00 UTC; the set's epoch is 12:00

orbit::Sgp4 model() {
    std::ifstream file(kElements);
    std::stringstream text;
    text << file.rdbuf();
    const orbit::ElementSetRead read = orbit::findElementSet(text.str(), 99871);
    EXPECT_TRUE(read.ok()) << read.error;
    return orbit::Sgp4(*read.set);
}

double angularDistance(const Place& a, const Place& b) {
    constexpr double d = std::numbers::pi / 180.0;
    const double s = std::sin((b.latitude - a.latitude) * d / 2);
    const double t = std::sin((b.longitude - a.longitude) * d / 2);
    const double h = s * s + std::cos(a.latitude * d) * std::cos(b.latitude * d) * t * t;
    return 2 * std::asin(std::sqrt(std::min(1.0, h))) / d;
}

TEST(MapProjection, CornersEdgesAndBack) {
    const MapProjection projection(1440, 720);
    struct Case {
        Place place;
        double x, y;
    };
    const Case cases[] = {
        {{90, -180}, 0, 0},    {{-90, 180}, 1440, 720}, {{0, 0}, 720, 360},
        {{45, 90}, 1080, 180}, {{-30, -120}, 240, 480}, {{78.2, 15.6}, 782.4, 47.2},
    };
    for (const Case& c : cases) {
        const Pixel pixel = projection.toPixel(c.place);
        EXPECT_NEAR(pixel.x, c.x, 1e-9);
        EXPECT_NEAR(pixel.y, c.y, 1e-9);
        const Place back = projection.toPlace(pixel);
        EXPECT_NEAR(back.latitude, c.place.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, c.place.longitude, 1e-9);
    }
    int column = 0;
    int row = 0;
    projection.pixelOf({-90, 180}, column, row);
    EXPECT_EQ(column, 1439);
    EXPECT_EQ(row, 719);
}

TEST(MapDrawing, PointsBelowTheSatelliteLandOnTheirPixels) {
    if (!orbit::test::pythonHas("skyfield")) {
        GTEST_SKIP() << "python3-skyfield is not installed (./test.sh installs it)";
    }
    // The oracle's points every 397 s over three hours.
    const std::string command = "/usr/bin/python3 " + kOracle + " " + kElements + " 99871 0 0 0 " +
                                std::to_string(kFrom) + " " + std::to_string(kFrom + 3 * 3600) +
                                " 0";
    const orbit::test::CommandOutput oracle = orbit::test::runCommand(command);
    ASSERT_TRUE(oracle.ok) << command;
    const std::string& text = oracle.text;
    std::vector<std::pair<double, Place>> points;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        double time = 0;
        Place place;
        fields >> kind >> time >> place.latitude >> place.longitude;
        if (kind == "point") {
            points.emplace_back(time, place);
        }
    }
    ASSERT_GE(points.size(), 25u);

    const orbit::Sgp4 satellite = model();
    const MapProjection projection(1440, 720);
    MapScene scene;
    for (size_t i = 0; i < points.size(); ++i) {
        const orbit::SatellitePosition position =
            orbit::satellitePosition(satellite, points[i].first);
        ASSERT_TRUE(position.ok());
        scene.dots.push_back(
            {{position.subPoint.latitude, position.subPoint.longitude}, static_cast<double>(i)});
    }
    MapImage image(1440, 720);
    drawMap(image, scene);
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        int column = 0;
        int row = 0;
        projection.pixelOf(points[i].second, column, row);
        int ourColumn = 0;
        int ourRow = 0;
        projection.pixelOf(scene.dots[i].place, ourColumn, ourRow);
        // 0.001° is a 250th of a pixel here: the same pixel but at its very edge.
        EXPECT_LE(std::abs(column - ourColumn), 1);
        EXPECT_LE(std::abs(row - ourRow), 1);
        // The dot is drawn there, in its value's colour: the oracle's point is inside it.
        const double fraction = static_cast<double>(i) / static_cast<double>(points.size() - 1);
        EXPECT_EQ(image.at(column, row), scaleColour(fraction))
            << column << "," << row << " of " << points[i].second.latitude << ", "
            << points[i].second.longitude;
    }
}

size_t countColour(const MapImage& image, Rgb colour) {
    size_t count = 0;
    for (const Rgb pixel : image.pixels()) {
        count += pixel == colour ? 1 : 0;
    }
    return count;
}

TEST(MapDrawing, ATrackOverTheDateLineIsNoLineAcrossTheMap) {
    const orbit::Sgp4 satellite = model();
    // Two revolutions: the track crosses the date line twice or more.
    const MapLines track = groundTrack(satellite, kFrom, kFrom + 2 * 95 * 60.0, 20.0);
    ASSERT_GE(track.size(), 3u);
    const MapProjection projection(1440, 720);
    double length = 0;
    for (size_t k = 0; k < track.size(); ++k) {
        const std::vector<Place>& line = track[k];
        ASSERT_GE(line.size(), 2u);
        for (size_t i = 1; i < line.size(); ++i) {
            // 20 s is some 1.3° of longitude: a step across the map would be ~360°.
            EXPECT_LT(std::fabs(line[i].longitude - line[i - 1].longitude), 10.0);
            const Pixel a = projection.toPixel(line[i - 1]);
            const Pixel b = projection.toPixel(line[i]);
            length += std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y)) + 1;
        }
        if (k + 1 < track.size()) {
            // A line ends at one edge and the next starts at the other, at the same latitude.
            EXPECT_EQ(std::fabs(line.back().longitude), 180.0);
            EXPECT_EQ(track[k + 1].front().longitude, -line.back().longitude);
            EXPECT_EQ(track[k + 1].front().latitude, line.back().latitude);
        }
    }
    MapScene scene;
    scene.track = track;
    MapImage image(1440, 720);
    drawMap(image, scene);
    // A line across the map would paint some 1440 pixels more than the track's own.
    const size_t painted = countColour(image, colours::trackColour);
    EXPECT_GT(painted, 2000u);
    EXPECT_LE(static_cast<double>(painted), length);
}

TEST(MapGeometry, HorizonCircleOfAStationAt78NorthGoesAroundThePole) {
    const Place station{78.2, 15.6};
    const double radius = horizonRadius(520.0, 0.0);
    // A satellite 520 km up is above the horizon within some 22.4° of the station.
    EXPECT_NEAR(radius, 22.4, 0.2);
    const MapLines circle = horizonCircle(station, 520.0, 0.0);
    // Around the pole the circle crosses the date line once: one line from edge to edge.
    ASSERT_EQ(circle.size(), 2u);
    double lowest = 90;
    double highest = -90;
    double west = 180;
    double east = -180;
    for (const std::vector<Place>& line : circle) {
        for (size_t i = 0; i < line.size(); ++i) {
            // The points where a line meets the date line lie between two of the circle's, a
            // degree of azimuth apart.
            const bool edge = std::fabs(line[i].longitude) == 180.0;
            EXPECT_NEAR(angularDistance(line[i], station), radius, edge ? 0.01 : 1e-6)
                << line[i].latitude << ", " << line[i].longitude;
            if (i > 0) {
                EXPECT_LT(std::fabs(line[i].longitude - line[i - 1].longitude), 20.0);
            }
            lowest = std::min(lowest, line[i].latitude);
            highest = std::max(highest, line[i].latitude);
            west = std::min(west, line[i].longitude);
            east = std::max(east, line[i].longitude);
        }
    }
    EXPECT_EQ(west, -180.0);
    EXPECT_EQ(east, 180.0);
    EXPECT_NEAR(lowest, station.latitude - radius, 1e-6);
    // Beyond the pole, on the far side: 90 - (radius - (90 - 78.2)).
    EXPECT_NEAR(highest, 180.0 - station.latitude - radius, 1e-6);

    // A station at the equator: a closed circle that does not cross the date line.
    const MapLines equator = horizonCircle({0, 10}, 520.0, 10.0);
    ASSERT_EQ(equator.size(), 1u);
    EXPECT_EQ(equator[0].front().latitude, equator[0].back().latitude);
    EXPECT_NEAR(equator[0].front().longitude, equator[0].back().longitude, 1e-9);
}

TEST(MapImage, ShapesStayInsideThePicture) {
    // Shapes reaching past every edge: drawn where they meet the picture, nothing written
    // beyond it.
    MapImage image(16, 16, rgb(0, 0, 0));
    image.line(-50, -50, 100, 100, rgb(255, 0, 0));
    EXPECT_EQ(image.at(7, 7), rgb(255, 0, 0));
    image.fillRect(-5, -5, 100, 7, rgb(0, 0, 255));
    image.fillRect(20, 3, 5, 5, rgb(1, 1, 1));
    image.disk(15.5, 15.5, 3, rgb(0, 255, 0));
    image.text(-3, 4, "Battery 8.1 V", rgb(255, 255, 255), 1);
    image.text(-3, 40, "x", rgb(255, 255, 255), 3);
    EXPECT_EQ(image.pixels().size(), 256u);
    EXPECT_EQ(image.at(0, 0), rgb(0, 0, 255));
    EXPECT_EQ(image.at(15, 1), rgb(0, 0, 255));
    EXPECT_EQ(image.at(15, 15), rgb(0, 255, 0));
    EXPECT_EQ(countColour(image, rgb(1, 1, 1)), 0u);
    // A dot covers the pixels whose centres lie within its radius, and no others.
    MapImage dots(10, 10, rgb(0, 0, 0));
    dots.disk(5.0, 5.0, 1.6, rgb(9, 9, 9));
    EXPECT_EQ(countColour(dots, rgb(9, 9, 9)), 12u);
    EXPECT_EQ(dots.at(4, 4), rgb(9, 9, 9));
    EXPECT_EQ(dots.at(3, 3), rgb(0, 0, 0));
}

} // namespace
} // namespace kavetra::map
