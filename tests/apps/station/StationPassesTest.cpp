// kavetra-station --passes: its options, the passes it prints against the orbit core's own
// search from the same moment, and what it says when something is missing.

#include "apps/station/StationOptions.h"
#include "core/io/FileBytes.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/Passes.h"
#include "support/StationRig.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace kavetra {
namespace {

namespace fs = std::filesystem;

// Each row gives the arguments and what parseStationOptions must yield. The error is compared
// whole, and passes, days and json are checked only when that error is empty. The rows show that
// days defaults to 2, that it must be a whole number from 1 to 30 (so 0 and 2.5 are refused), that
// --days or --json without --passes is refused, and that --quiet or --status beside --passes is
// refused.
TEST(StationPasses, Options) {
    const struct {
        std::vector<std::string> arguments;
        bool passes;
        int days;
        bool json;
        std::string error;
    } cases[] = {
        {{"--passes"}, true, 2, false, ""},
        {{"--passes", "--days", "7", "--json", "--config=/etc/k.ini"}, true, 7, true, ""},
        {{"--passes", "--days=0"},
         false,
         0,
         false,
         "--days needs a whole number of days from 1 to 30, not '0'"},
        {{"--passes", "--days", "2.5"},
         false,
         0,
         false,
         "--days needs a whole number of days from 1 to 30, not '2.5'"},
        {{"--days", "3"}, false, 0, false, "--days and --json go with --passes"},
        {{"--json"}, false, 0, false, "--days and --json go with --passes"},
        {{"--passes", "--quiet"},
         false,
         0,
         false,
         "--passes takes only --config, --days and --json"},
        {{"--passes", "--status"},
         false,
         0,
         false,
         "--passes takes only --config, --days and --json"},
    };
    for (const auto& c : cases) {
        const StationOptions options = parseStationOptions(c.arguments);
        // The streamed first argument tells which row failed, since the rows differ in their first
        // argument or in the argument after it.
        EXPECT_EQ(options.error, c.error) << c.arguments.front();
        if (c.error.empty()) {
            EXPECT_EQ(options.passes, c.passes);
            EXPECT_EQ(options.days, c.days);
            EXPECT_EQ(options.json, c.json);
        }
    }
}

const std::string kElements = std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle";

struct Printed {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Each prepend goes to the front, so prepending in reverse gives "--passes --config CONF" followed
// by the extra arguments. A failed wait only marks the test failed: the exit code and output are
// still returned.
Printed passes(const fs::path& conf, QStringList more) {
    more.prepend(QString::fromStdString(conf.string()));
    more.prepend(QStringLiteral("--config"));
    more.prepend(QStringLiteral("--passes"));
    stationtest::Process station(QStringLiteral(KAVETRA_STATION_PATH), more);
    EXPECT_TRUE(station.waitForEnd());
    return {station.exitCode(), station.out().toStdString(), station.err().toStdString()};
}

// Reads UTC ISO times with optional fractional seconds. strptime stops after the whole seconds,
// timegm treats the fields as UTC, and atof on the rest adds the fraction: "…T12:00:00.25" gives
// the whole-second count plus 0.25. When parsing fails, the check fails and no fraction is added.
double unixOf(const std::string& iso) {
    std::tm parts{};
    const char* rest = strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    EXPECT_NE(rest, nullptr) << iso;
    return static_cast<double>(timegm(&parts)) + (rest != nullptr ? std::atof(rest) : 0.0);
}

// The core's search starts at the printed "since", so both searches cover the same three-day
// window. Times must agree within 0.2 s and angles within 0.006°.
TEST(StationPasses, PrintsThePassesOfTheCoreFromNow) {
    test::TempFolder folder;
    // TLE_FILE relative to the folder of conf.ini.
    fs::copy_file(kElements, folder.path() / "kavetra.tle");
    // TLE_FILE holds a bare name, which the station must resolve against the folder of conf.ini.
    const fs::path conf = folder.path() / "conf.ini";
    writeFileBytes(conf, "TLE_FILE = kavetra.tle\nNORAD_ID = 99871\nLATITUDE = 78.2\n"
                         "LONGITUDE = 15.6\nALTITUDE = 10\nMIN_ELEVATION = 5\n");

    const Printed json =
        passes(conf, {QStringLiteral("--days"), QStringLiteral("3"), QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json answer = nlohmann::json::parse(json.out);
    const double since = unixOf(answer.at("since").get<std::string>());
    // The window must be three days of 86400 s, within 0.2 s.
    EXPECT_NEAR(unixOf(answer.at("until").get<std::string>()) - since, 3 * 86400.0, 0.2);
    EXPECT_EQ(answer.at("norad_id"), 99871);
    EXPECT_EQ(answer.at("min_elevation"), 5.0);
    EXPECT_EQ(answer.at("station").at("altitude"), 10.0);

    const orbit::ElementSetRead read = orbit::findElementSet(*readFileBytes(kElements), 99871);
    ASSERT_TRUE(read.ok());
    const orbit::Sgp4 model(*read.set);
    // The stale flag must be true exactly when the elements' epoch is more than 14 days before the
    // start of the window.
    EXPECT_EQ(answer.at("elements_stale").get<bool>(),
              since - read.set->epochUnixSeconds() > 14 * 86400.0);
    const orbit::PassSearch expected = orbit::findPasses(model, orbit::Observer(78.2, 15.6, 10.0),
                                                         since, since + 3 * 86400.0, 5.0);
    const nlohmann::json& printed = answer.at("passes");
    // More than ten passes in three days at 78.2° N, so the pass-by-pass comparison covers many
    // cases.
    ASSERT_GT(expected.passes.size(), 10u);
    ASSERT_EQ(printed.size(), expected.passes.size());
    for (std::size_t i = 0; i < printed.size(); ++i) {
        const orbit::Pass& want = expected.passes[i];
        const nlohmann::json& got = printed[i];
        SCOPED_TRACE(got.dump());
        EXPECT_NEAR(unixOf(got.at("aos")), want.aos, 0.2);
        EXPECT_NEAR(unixOf(got.at("culmination")), want.culmination, 0.2);
        EXPECT_NEAR(unixOf(got.at("los")), want.los, 0.2);
        EXPECT_NEAR(got.at("max_elevation").get<double>(), want.maxElevation, 0.006);
        EXPECT_GE(got.at("max_elevation").get<double>(), 5.0);
        EXPECT_NEAR(got.at("aos_azimuth").get<double>(), want.aosAzimuth, 0.006);
        EXPECT_NEAR(got.at("los_azimuth").get<double>(), want.losAzimuth, 0.006);
    }

    // The table: two heading lines, the column names, one line per pass.
    const Printed table = passes(conf, {QStringLiteral("--days=3")});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // rfind with position 0 only matches at the start, so this is a starts-with check on the
    // heading.
    EXPECT_EQ(table.out.rfind("Passes of 99871 above 5° over 78.2000° N, 15.6000° E, 10 m", 0), 0u)
        << table.out;
    const auto lines = std::count(table.out.begin(), table.out.end(), '\n');
    // The table comes from a second run with a later "now", so a pass may enter or leave its
    // window. That is why the count of three header lines plus one line per pass may be off by
    // one.
    EXPECT_NEAR(static_cast<double>(lines), static_cast<double>(3 + expected.passes.size()), 1.0);
}

// Every case expects exit status 1, nothing on stdout, and the expected text somewhere in stderr.
// Messages ending in "not in " therefore match whatever configuration path follows them.
TEST(StationPasses, SaysWhatIsMissing) {
    const std::string good1 =
        "1 99871U 26001A   26345.50000000  .00001500  00000-0  75000-4 0  9990";
    // The expected error gives this line's checksum as 7 but its digits as adding to 2. "another
    // satellite" replaces the last character with 2, so the set is read and names 99871 instead of
    // the configured 12345.
    const std::string bad2 =
        "2 99871  97.4500 120.0000 0012000  90.0000 270.2000 15.18000000 12347";
    const struct {
        const char* name;
        std::string conf;
        std::string elements;
        std::string error;
    } cases[] = {
        {"no elements", "LATITUDE = 49\nLONGITUDE = 8.4\n", "",
         "kavetra-station: no passes without the satellite's elements: TLE_FILE is not in "},
        {"TLE_URL not fetched yet",
         "TLE_URL = https://elements.invalid/gp.php?CATNR=99871&key=t0ken\nLATITUDE = 49\n"
         "LONGITUDE = 8.4\n",
         "",
         "kavetra-station: no passes without the satellite's elements: TLE_URL "
         "https://elements.invalid/gp.php?... has not been fetched by a station yet, and "
         "TLE_FILE is not in "},
        {"no place", "TLE_FILE = e.tle\nLATITUDE = 49\n", "",
         "kavetra-station: no passes without the station's place: LATITUDE and LONGITUDE are "
         "not in "},
        {"no file", "TLE_FILE = missing.tle\nLATITUDE = 49\nLONGITUDE = 8.4\n", "",
         "kavetra-station: cannot read TLE_FILE "},
        {"a bad set", "TLE_FILE = e.tle\nLATITUDE = 49\nLONGITUDE = 8.4\n",
         good1 + "\n" + bad2 + "\n",
         "e.tle: line 2 (line 2 of its element set): checksum is 7 but the line adds up to 2"},
        {"another satellite", "TLE_FILE = e.tle\nNORAD_ID = 12345\nLATITUDE = 49\nLONGITUDE = 8\n",
         good1 + "\n" + bad2.substr(0, 68) + "2\n",
         "e.tle: no element set for catalogue number 12345 (the text has 99871)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so no conf.ini or e.tle carries over from an earlier
        // case.
        test::TempFolder folder;
        const fs::path conf = folder.path() / "conf.ini";
        writeFileBytes(conf, c.conf);
        // An empty elements string leaves e.tle unwritten, so "no file" and the cases without
        // TLE_FILE find no element file.
        if (!c.elements.empty()) {
            writeFileBytes(folder.path() / "e.tle", c.elements);
        }
        const Printed printed = passes(conf, {});
        EXPECT_EQ(printed.exitCode, 1);
        EXPECT_NE(printed.err.find(c.error), std::string::npos) << printed.err;
        EXPECT_EQ(printed.out, "");
    }
}

} // namespace
} // namespace kavetra
