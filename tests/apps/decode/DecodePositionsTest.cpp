// kavetra-decode --tle: the satellite's position at each record's receive time in the CSV table
// and the JSON lines, against Debian's python3-skyfield, in every way a run reads and writes;
// records without a receive time; the errors of the options.

#include "core/kiss/KissLogWriter.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/CliTestSupport.h"
#include "support/OrbitTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <map>
#include <sstream>

namespace kavetra::test {
namespace {

using DecodePositionsTest = CliFixture;

// The oracle script receives this same file, so the program and the oracle compute from identical
// elements.
const std::string kElements = std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle";
const std::string kOracle = std::string(KAVETRA_TEST_DATA) + "/../core/orbit/pass_oracle.py";
constexpr long long kFrom = 1796947200; // 2026-12-11 00:00 UTC; the set's epoch is 12:00
constexpr long long kEvery = 397;       // the oracle's spacing of points
// Thirteen points cover 12 × 397 = 4764 s after kFrom, and the oracle is asked for exactly that
// span.
constexpr int kPoints = 13;

// "2026-12-11 00:06:37.000 UTC", as the live feed writes receive times.
std::string receiveText(long long unixSeconds) {
    // gmtime_r keeps the text in UTC whatever the local time zone is.
    const std::time_t time = unixSeconds;
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S.000 UTC", &utc);
    return text;
}

// One oracle point, with fields in the order its output line gives them. This puts azimuth before
// elevation, the reverse of Got's order.
struct Expected {
    double latitude, longitude, height, azimuth, elevation, range;
};

// The oracle's points from kFrom every kEvery seconds, keyed by their receive texts.
std::map<std::string, Expected> askOracle(double latitude, double longitude, double heightMetres) {
    std::ostringstream command;
    command << "/usr/bin/python3 " << kOracle << ' ' << kElements << " 99871 " << latitude << ' '
            << longitude << ' ' << heightMetres << ' ' << kFrom << ' '
            << kFrom + kEvery * (kPoints - 1) << " 0";
    const orbit::test::CommandOutput oracle = orbit::test::runCommand(command.str());
    // A failed oracle is recorded here; the caller's size check then stops the test.
    EXPECT_TRUE(oracle.ok) << command.str();
    const std::string& text = oracle.text;
    std::map<std::string, Expected> points;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        double time = 0;
        Expected e{};
        fields >> kind >> time;
        if (kind != "point") {
            continue;
        }
        fields >> e.latitude >> e.longitude >> e.height >> e.azimuth >> e.elevation >> e.range;
        points[receiveText(std::llround(time))] = e;
    }
    return points;
}

bool skyfieldMissing() {
    return !orbit::test::pythonHas("skyfield");
}

double angleBetween(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// One record's position as read back from an output; absent fields as NaN.
struct Got {
    double latitude = NAN, longitude = NAN, height = NAN, elevation = NAN, azimuth = NAN,
           range = NAN;
};

void expectNear(const Got& got, const Expected& want, const std::string& where) {
    SCOPED_TRACE(where);
    // The oracle's own agreement (0.001° below the satellite, 0.01° and 10 m seen from the
    // station) and the outputs' rounding.
    EXPECT_NEAR(got.latitude, want.latitude, 0.001);
    // Longitude and azimuth go through angleBetween, so values on either side of the wrap still
    // agree.
    EXPECT_LT(angleBetween(got.longitude, want.longitude), 0.001);
    EXPECT_NEAR(got.height, want.height, 0.01);
    EXPECT_NEAR(got.elevation, want.elevation, 0.01);
    EXPECT_LT(angleBetween(got.azimuth, want.azimuth), 0.01);
    EXPECT_NEAR(got.range, want.range, 0.01);
}

// Splits a row on semicolons. An empty field between two separators stays as an empty string, but
// a separator at the very end adds no field.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, ';');) {
        parts.push_back(part);
    }
    return parts;
}

// Blank cells become NaN, which then fail expectNear.
double number(const std::string& text) {
    return text.empty() ? NAN : std::stod(text);
}

// The options are appended to every run's arguments, and the name becomes the test name.
struct RunMode {
    const char* name;
    std::vector<std::string> options;
};

class DecodePositionsModes : public CliFixture, public ::testing::WithParamInterface<RunMode> {};

TEST_P(DecodePositionsModes, TableAndJsonLinesAgreeWithTheOracle) {
    if (skyfieldMissing()) {
        GTEST_SKIP() << "python3-skyfield is not installed (./test.sh installs it)";
    }
    std::string first = synthetic::beaconFrame(synthetic::payload(100));
    std::string second = synthetic::beaconFrame(synthetic::payload(101));
    // Both logs start with an untimed beacon; points 0 to 5 go in the first log and 6 to 12 in the
    // second. rxOfRecords predicts the rx of all 15 records in output order. It holds an empty rx
    // for the very first beacon, then the 13 point times, with point 5's time repeated for the
    // second log's leading beacon.
    std::vector<std::string> rxOfRecords = {""};
    for (int i = 0; i < kPoints; ++i) {
        const std::string rx = receiveText(kFrom + kEvery * i);
        std::string& log = i < 6 ? first : second;
        log += timestampFrame(rx) + synthetic::beaconFrame(synthetic::payload(i));
        rxOfRecords.push_back(rx);
        if (i == 5) {
            rxOfRecords.push_back(rx); // the second log's first beacon takes this time
        }
    }
    const std::string a = file("a.kss", first);
    const std::string b = file("b.kss", second);
    // The same station as the --station argument below, with the height in metres.
    const std::map<std::string, Expected> oracle = askOracle(49.01, 8.41, 115);
    ASSERT_EQ(oracle.size(), static_cast<size_t>(kPoints));

    std::vector<std::string> arguments = {a,
                                          b,
                                          "--tle",
                                          kElements,
                                          "--station=49.01,8.41,115",
                                          "--rx-column",
                                          "--csv",
                                          path("out.csv"),
                                          "--json",
                                          path("out.json")};
    // Each mode appends its options to the same arguments, and all four must produce the same rows
    // in the same order.
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const Outcome result = run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::istringstream table(read("out.csv"));
    std::string header;
    std::getline(table, header);
    // With a station and --rx-column, the table puts time, rx, three coordinates and three look
    // angles before the telemetry columns.
    const std::string columns = "time;rx;lat;lon;height_km;elevation;azimuth;range_km;Boot Count;";
    EXPECT_EQ(header.substr(0, columns.size()), columns);
    size_t row = 0;
    for (std::string line; std::getline(table, line); ++row) {
        ASSERT_LT(row, rxOfRecords.size());
        // Each row ends in CR, which is stripped before splitting.
        const std::vector<std::string> f = fields(line.substr(0, line.size() - 1)); // CR
        // Time, rx, the six position columns and 35 more.
        ASSERT_EQ(f.size(), 2u + 6u + 35u) << line;
        EXPECT_EQ(f[1], rxOfRecords[row]);
        // The untimed first record must leave all six position cells blank.
        if (rxOfRecords[row].empty()) {
            for (int i = 2; i < 8; ++i) {
                EXPECT_EQ(f[i], "") << "row " << row << ": no receive time, no position";
            }
            continue;
        }
        const Got got{number(f[2]), number(f[3]), number(f[4]),
                      number(f[5]), number(f[6]), number(f[7])};
        // at throws for an rx the oracle never produced, which fails the test.
        expectNear(got, oracle.at(f[1]), "CSV row " + std::to_string(row));
    }
    // All 15 predicted rows must appear, and no more.
    EXPECT_EQ(row, rxOfRecords.size());

    std::istringstream json(read("out.json"));
    row = 0;
    for (std::string line; std::getline(json, line); ++row) {
        ASSERT_LT(row, rxOfRecords.size());
        const nlohmann::json record = nlohmann::json::parse(line);
        EXPECT_EQ(record["rx"], rxOfRecords[row]);
        if (rxOfRecords[row].empty()) {
            // An untimed JSON record must have no position member at all, not an empty one.
            EXPECT_FALSE(record.contains("position")) << line;
            continue;
        }
        const nlohmann::json& p = record.at("position");
        // Exactly six members, each read by name below.
        EXPECT_EQ(p.size(), 6u) << line;
        const Got got{p.at("lat"),       p.at("lon"),     p.at("height_km"),
                      p.at("elevation"), p.at("azimuth"), p.at("range_km")};
        expectNear(got, oracle.at(record["rx"]), "JSON line " + std::to_string(row));
    }
    EXPECT_EQ(row, rxOfRecords.size());
}

// sortedStore sorts the stored records with --dedupe on. Its expected rows are the same, so both
// records that share point 5's receive time must remain.
INSTANTIATE_TEST_SUITE_P(Runs, DecodePositionsModes,
                         ::testing::Values(RunMode{"store", {}}, RunMode{"all", {"--all"}},
                                           RunMode{"sorted", {"--all", "--sort"}},
                                           RunMode{"sortedStore", {"--sort", "--dedupe"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the narrower table twice, from the store and with --all, written to standard output.
TEST_F(DecodePositionsTest, ColumnsWithoutAStationAndWithoutTheReceiveTimeColumn) {
    // The second log's beacon comes before any receive time of its own: it takes the first
    // log's, and with it the same position.
    const std::string log = file("a.kss", timestampFrame(receiveText(kFrom)) +
                                              synthetic::beaconFrame(synthetic::payload(0)));
    const std::string next = file("b.kss", synthetic::beaconFrame(synthetic::payload(1)));
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--all"}}) {
        std::vector<std::string> arguments = {log,     next, "--tle",  kElements,
                                              "--csv", "-",  "--quiet"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Outcome result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::istringstream table(result.out);
        std::string header;
        std::string line;
        std::getline(table, header);
        std::getline(table, line);
        const std::string columns = "time;lat;lon;height_km;Boot Count;";
        EXPECT_EQ(header.substr(0, columns.size()), columns);
        const std::vector<std::string> f = fields(line.substr(0, line.size() - 1)); // CR
        // Time, three coordinates and 35 more columns; there are no rx or look-angle columns.
        ASSERT_EQ(f.size(), 1u + 3u + 35u) << line;
        // Five decimals of a degree, three of a km.
        EXPECT_EQ(f[1].size() - f[1].find('.'), 6u) << f[1];
        // Three decimals for the height, so the point sits four characters from the end.
        EXPECT_EQ(f[3].size() - f[3].find('.'), 4u) << f[3];
        EXPECT_NEAR(number(f[3]), 520, 60) << "the set's orbit is 450 to 570 km high";
        std::string second;
        std::getline(table, second);
        const std::vector<std::string> g = fields(second.substr(0, second.size() - 1));
        ASSERT_EQ(g.size(), f.size()) << second;
        // The cells are compared as text, so the inherited receive time must produce identical
        // rounded cells.
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(g[static_cast<size_t>(i)], f[static_cast<size_t>(i)]) << second;
        }
    }
}

// The message must appear somewhere in standard error; it need not be a whole line.
struct OptionError {
    const char* name;
    std::vector<std::string> options;
    int exitCode;
    const char* message;
};

class DecodePositionErrors : public CliFixture,
                             public ::testing::WithParamInterface<OptionError> {};

// Whatever the error, neither the table nor a map may exist after the run.
TEST_P(DecodePositionErrors, ToldAndNothingWritten) {
    const OptionError& c = GetParam();
    const std::string log = file("day.kss", timestampFrame(receiveText(kFrom)) +
                                                synthetic::beaconFrame(synthetic::payload(0)));
    file("bad.tle", "KAVETRA\n1 99871U 26001A   26345.50000000  .00001500  00000-0  75000-4 0  "
                    "9991\n2 99871  97.4500 120.0000 0012000  90.0000 270.2000 15.18000000 "
                    "12342\n");
    file("empty.tle", "");
    std::vector<std::string> arguments = {log, "--csv", "out.csv"};
    for (const std::string& option : c.options) {
        // ELEMENTS in a row is replaced by kElements, so rows can name the real element file.
        arguments.push_back(option == "ELEMENTS" ? kElements : option);
    }
    const Outcome result = run(arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(path("out.csv")));
    EXPECT_FALSE(std::filesystem::exists(path("map.png")));
}

// Exit 1 where a file cannot be used or holds no set for the number; exit 2 where an option's
// value, or an option without the one it needs, is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodePositionErrors,
    ::testing::Values(
        OptionError{"missingFile",
                    {"--tle", "none.tle"},
                    1,
                    "kavetra-decode: none.tle: No such file or directory"},
        OptionError{"folder", {"--tle", "."}, 1, "kavetra-decode: .: Is a directory"},
        OptionError{"badChecksum",
                    {"--tle", "bad.tle"},
                    1,
                    "bad.tle: line 2 (line 1 of its element set): checksum is 1"},
        OptionError{"emptyFile", {"--tle", "empty.tle"}, 1, "empty.tle: "},
        OptionError{"absentNumber",
                    {"--tle", "ELEMENTS", "--norad", "12345"},
                    1,
                    "no element set for catalogue number 12345 (the text has 99871, 99872)"},
        OptionError{"notANumber",
                    {"--tle", "ELEMENTS", "--norad", "ISS"},
                    2,
                    "--norad ISS: not a catalogue number"},
        OptionError{"numberTooLarge",
                    {"--tle", "ELEMENTS", "--norad", "340000"},
                    2,
                    "--norad 340000: a catalogue number is 1 to 339999"},
        OptionError{"latitude",
                    {"--tle", "ELEMENTS", "--station", "91,0"},
                    2,
                    "--station 91,0: the latitude must be -90 to 90 degrees"},
        OptionError{"longitude",
                    {"--tle", "ELEMENTS", "--station=-33.9,180.5"},
                    2,
                    "--station -33.9,180.5: the longitude must be -180 to 180 degrees"},
        OptionError{"oneNumber",
                    {"--tle", "ELEMENTS", "--station", "49"},
                    2,
                    "--station 49: not LAT,LON[,ALT]"},
        OptionError{"words",
                    {"--tle", "ELEMENTS", "--station", "49N,8E"},
                    2,
                    "--station 49N,8E: not LAT,LON[,ALT]"},
        OptionError{"fourNumbers",
                    {"--tle", "ELEMENTS", "--station", "49,8,100,5"},
                    2,
                    "--station 49,8,100,5: more than LAT,LON,ALT"},
        OptionError{"mapWithoutElements", {"--map", "map.png"}, 2, "--map requires --tle"},
        OptionError{"mapTooSmall",
                    {"--tle", "ELEMENTS", "--map", "map.png", "--map-size", "8x8"},
                    2,
                    "--map-size 8x8: width and height must be 16 to 16384 pixels"},
        OptionError{"mapSizeWords",
                    {"--tle", "ELEMENTS", "--map", "map.png", "--map-size", "wide"},
                    2,
                    "--map-size wide: not WIDTHxHEIGHT in pixels"},
        OptionError{"chartBeyondTheChannels",
                    {"--tle", "ELEMENTS", "--map", "map.png", "--chart", "35"},
                    2,
                    "--chart 35: a channel is 0 to 34"},
        OptionError{
            "chartWithoutMap", {"--tle", "ELEMENTS", "--chart", "3"}, 2, "--chart requires --map"},
        OptionError{
            "stationWithoutElements", {"--station", "49,8"}, 2, "--station requires --tle"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavetra::test
