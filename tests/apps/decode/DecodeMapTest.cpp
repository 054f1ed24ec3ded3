// kavetra-decode --map: a PNG of the asked size whose dots lie where the projection puts the
// satellite at each record's receive time, read back by another PNG reader (Debian's
// python3-png); with the store, with --all (positions worked out by the reading threads) and
// with --all --sort.

#include "core/kiss/KissLogWriter.h"
#include "core/map/MapDrawing.h"
#include "core/map/MapProjection.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/Frames.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/CliTestSupport.h"
#include "support/OrbitTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

namespace kavetra::test {
namespace {

// The test reads this element set file itself as well, to work out where the dots belong
// independently of the program.
const std::string kElements = std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle";
constexpr long long kFrom = 1796947200; // 2026-12-11 00:00 UTC
constexpr long long kEvery = 600;       // ten minutes: some 4000 km between dots
// Nine timed records give nine dots, spread over 8 × 600 = 4800 s.
constexpr int kRecords = 9;

// Formats a time the way receive times appear in the logs: UTC, with milliseconds fixed at .000.
// The result is 27 characters, within the buffer.
std::string receiveText(long long unixSeconds) {
    const std::time_t time = unixSeconds;
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.000 UTC", &utc);
    return text;
}

// The colour of each pixel asked, as "R G B" lines, from the PNG read by python3-png; its size
// first.
std::vector<std::string> pngPixels(const std::string& path,
                                   const std::vector<std::pair<int, int>>& pixels) {
    // Each pixel becomes an argument of the form x,y, for example 12,340, after the script's path.
    std::string points;
    for (const auto& [x, y] : pixels) {
        // Appended piece by piece: GCC 12 warns falsely about `" " + string`.
        points.append(" ").append(std::to_string(x)).append(",").append(std::to_string(y));
    }
    // The script converts the PNG to 8-bit RGB rows and prints width, height and bit depth. Then,
    // for each pixel, it prints the three bytes at offset 3x of row y. The path is shell-quoted
    // because the whole line goes through a shell, while the points are only digits, commas and
    // signs.
    const std::string command = "/usr/bin/python3 -c '\n"
                                "import sys, png\n"
                                "w, h, rows, info = png.Reader(filename=sys.argv[1]).asRGB8()\n"
                                "rows = [bytes(r) for r in rows]\n"
                                "print(w, h, info[\"bitdepth\"])\n"
                                "for p in sys.argv[2:]:\n"
                                "    x, y = map(int, p.split(\",\"))\n"
                                "    print(*rows[y][3 * x:3 * x + 3])\n"
                                "' " +
                                shellQuoted(path) + points;
    const orbit::test::CommandOutput read = orbit::test::runCommand(command);
    // A failed command is recorded but not fatal here. The caller then gets too few lines and
    // stops at its size check.
    EXPECT_TRUE(read.ok) << command;
    const std::string& text = read.text;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Unpacks a colour held as 0xRRGGBB into the script's "R G B" form. For example, 0x1E90FF gives 30
// 144 255.
std::string rgbText(map::Rgb colour) {
    std::string text = std::to_string(colour >> 16 & 0xFF);
    text.append(" ").append(std::to_string(colour >> 8 & 0xFF));
    text.append(" ").append(std::to_string(colour & 0xFF));
    return text;
}

class DecodeMap : public CliFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(DecodeMap, DotsWhereTheProjectionPutsThem) {
    if (!orbit::test::pythonHas("png")) {
        GTEST_SKIP() << "python3-png is not installed (./test.sh installs it)";
    }
    // A beacon before any receive time: no dot.
    std::string log = synthetic::beaconFrame(synthetic::payload(50));
    // Each receive time precedes its beacon, so record i is received at kFrom + 600·i. The last
    // record, i = 8, lands 4800 s after kFrom.
    for (int i = 0; i < kRecords; ++i) {
        log += timestampFrame(receiveText(kFrom + kEvery * i)) +
               synthetic::beaconFrame(synthetic::payload(i));
    }
    const std::string input = file("day.kss", log);
    // The map size 900x450 must match the projection built below. --chart 1 ties the dot colours
    // to the second entry of each record's values, which is read back from the JSON.
    std::vector<std::string> arguments = {
        input,     "--tle",   kElements, "--map",  path("map.png"), "--map-size",
        "900x450", "--chart", "1",       "--json", path("out.json")};
    const std::string mode = GetParam();
    // store is the plain run; all adds --all; sorted adds --all and --sort.
    if (mode != "store") {
        arguments.push_back("--all");
    }
    if (mode == "sorted") {
        arguments.push_back("--sort");
    }
    const Outcome result = run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // The values that colour the dots, from the JSON lines.
    std::vector<double> values;
    // Only records with a position get a dot. This drops the leading untimed beacon and leaves one
    // value per timed record, in order.
    std::istringstream json(read("out.json"));
    for (std::string line; std::getline(json, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        if (record.contains("position")) {
            values.push_back(record["values"][1]);
        }
    }
    ASSERT_EQ(values.size(), static_cast<size_t>(kRecords));
    const double low = *std::min_element(values.begin(), values.end());
    const double high = *std::max_element(values.begin(), values.end());
    // The range must not be empty, because the expected colours below divide by high minus low.
    ASSERT_LT(low, high);

    std::stringstream text;
    text << std::ifstream(kElements).rdbuf();
    // The satellite is recomputed here from catalogue number 99871 at each receive time, apart
    // from the program.
    const orbit::Sgp4 model(*orbit::findElementSet(text.str(), 99871).set);
    const map::MapProjection projection(900, 450);
    std::vector<std::pair<int, int>> pixels;
    for (int i = 0; i < kRecords; ++i) {
        const orbit::SatellitePosition at =
            orbit::satellitePosition(model, static_cast<double>(kFrom + kEvery * i));
        ASSERT_TRUE(at.ok());
        int x = 0;
        int y = 0;
        projection.pixelOf({at.subPoint.latitude, at.subPoint.longitude}, x, y);
        pixels.emplace_back(x, y);
    }
    const std::vector<std::string> read = pngPixels(path("map.png"), pixels);
    // The first line is the size, then one colour per dot.
    ASSERT_EQ(read.size(), pixels.size() + 1);
    EXPECT_EQ(read[0], "900 450 8");
    for (int i = 0; i < kRecords; ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i << " at pixel " << pixels[i].first << ","
                                        << pixels[i].second);
        // Each dot's colour is its value scaled to 0..1 over the run's range: the lowest value
        // gives scaleColour(0), the highest gives scaleColour(1).
        EXPECT_EQ(read[i + 1], rgbText(map::scaleColour((values[i] - low) / (high - low))));
    }
}

// The three runs share one test body and differ only in the options added for the mode.
INSTANTIATE_TEST_SUITE_P(Runs, DecodeMap, ::testing::Values("store", "all", "sorted"));

} // namespace
} // namespace kavetra::test
