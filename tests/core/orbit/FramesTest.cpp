// The frames' own checks, beside the oracle: places through the Earth-fixed frame and back,
// and the rates against the change of the angles they are the rates of.

#include "core/orbit/Frames.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/Sgp4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace kavetra::orbit {
namespace {

// Each place goes to the Earth-fixed frame and back. The set includes both poles, a negative
// height and a 35786 km height.
TEST(Frames, GeodeticPlacesSurviveTheEarthFixedFrame) {
    const Geodetic places[] = {
        {0.0, 0.0, 0.0},       {49.0, 8.4, 0.115},     {-33.9, -70.6, 2.5}, {78.2, 15.6, 0.01},
        {89.9999, 120.0, 0.0}, {90.0, 0.0, 0.0},       {-90.0, 0.0, 500.0}, {12.0, 179.99, 35786.0},
        {-45.0, -179.5, -0.4}, {0.0001, -90.0, 511.0},
    };
    for (const Geodetic& place : places) {
        SCOPED_TRACE(std::to_string(place.latitude) + ", " + std::to_string(place.longitude));
        const Geodetic back = geodeticFromEarthFixed(earthFixedFromGeodetic(place));
        EXPECT_NEAR(back.latitude, place.latitude, 1e-9);
        // At a pole every longitude is the same point, so only latitude and height are compared
        // there.
        if (std::fabs(place.latitude) < 90.0) {
            EXPECT_NEAR(back.longitude, place.longitude, 1e-9);
        }
        EXPECT_NEAR(back.height, place.height, 1e-6); // km: a millimetre
    }
}

// The range and elevation before and after each time are half a second away on either side. Their
// difference spans one second, so it equals the rate per second without dividing.
TEST(Frames, RatesAreTheChangeOfRangeAndElevation) {
    std::ifstream file(std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle");
    std::stringstream text;
    text << file.rdbuf();
    const ElementSetRead read = findElementSet(text.str(), 99871);
    ASSERT_TRUE(read.ok()) << read.error;
    const Sgp4 model(*read.set);
    const Observer observer(49.0, 8.4, 115.0);
    const double epoch = read.set->epochUnixSeconds();
    int checked = 0;
    // Steps of 61 s over a day give about 1416 checks, which is more than the 1000 required below.
    for (double t = epoch; t < epoch + 86400.0; t += 61.0) {
        const auto before = satellitePosition(model, t - 0.5, &observer).look;
        const auto now = satellitePosition(model, t, &observer).look;
        const auto after = satellitePosition(model, t + 0.5, &observer).look;
        // Asserts that all three looks are present before they are dereferenced.
        ASSERT_TRUE(before && now && after);
        SCOPED_TRACE(t);
        EXPECT_NEAR(now->rangeRate, after->range - before->range, 1e-4); // km/s: 10 cm/s
        EXPECT_NEAR(now->elevationRate, after->elevation - before->elevation, 1e-4);
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

} // namespace
} // namespace kavetra::orbit
