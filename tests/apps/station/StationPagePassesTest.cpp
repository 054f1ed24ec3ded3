// The status page's pass panel in headless Chromium, on a station whose clock libfaketime
// starts a few minutes before a pass of the committed element set, fifteen days after its
// epoch: the next pass as kavetra-station --passes prints it, the countdown on the station's
// clock, the stale elements; and the picture of the panel for the docs.

#include "core/io/FileBytes.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/PassLog.h"
#include "core/orbit/PassTracker.h"
#include "support/FakedClock.h"
#include "support/HeadlessChromium.h"
#include "support/StationRig.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QElapsedTimer>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <glob.h>
#include <regex>
#include <sstream>
#include <string>

namespace kavetra {
namespace {

using browsertest::HeadlessChromium;
using stationtest::clockAt;
using stationtest::fakeTimeLibrary;
using stationtest::StationFolders;
using stationtest::StationProcess;
using stationtest::waitFor;

// The element file is read both by the test's own pass search and by the station through TLE_FILE,
// so both compute passes from the same elements.
const std::string kElements = std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle";
constexpr double kEpoch = 1796990400.0; // 2026-12-11 12:00 UTC

// "12 min 5 s", "42 s", "1 h 3 min" as seconds.
double spanSeconds(const std::string& text) {
    // Adds up number-unit pairs until the stream fails to read another pair: "h" counts 3600,
    // "min" 60, any unit starting with "day" 86400, and anything else 1. For example, "1 h 3 min"
    // gives 3600 + 3 * 60 = 3780, and a text with no number gives 0.
    double seconds = 0;
    std::istringstream in(text);
    double value = 0;
    std::string unit;
    while (in >> value >> unit) {
        seconds += value * (unit == "h"               ? 3600
                            : unit == "min"           ? 60
                            : unit.starts_with("day") ? 86400
                                                      : 1);
    }
    return seconds;
}

TEST(StationPage, ShowsTheNextPassAsKavetraStationPassesPrintsIt) {
    const std::string chromium = browsertest::chromiumProgram();
    // The test skips rather than fails when a tool is absent. Without the faketime library the
    // station's clock cannot be set to the moment before the pass.
    if (chromium.empty() || fakeTimeLibrary().empty()) {
        GTEST_SKIP() << "chromium or faketime is not installed";
    }
    // Five minutes before the first pass of at least 20° fifteen days after the epoch.
    const orbit::ElementSetRead read = orbit::findElementSet(*readFileBytes(kElements), 99871);
    // Checked before `read.set` is dereferenced on the next line.
    ASSERT_TRUE(read.ok());
    // The observer's place matches the LATITUDE, LONGITUDE and ALTITUDE written into the station's
    // conf below, so the test and the station look at the same sky.
    const orbit::Sky sky(*read.set, 49.0, 8.4, 120.0, 0.0);
    // The search covers one day starting fifteen days after the epoch, the age at which the
    // station's table calls the elements stale.
    const double from = kEpoch + 15 * 86400.0;
    const orbit::PassSearch search =
        orbit::findPasses(sky.model, sky.observer, from, from + 86400.0, 0.0);
    // `pass` points into `search.passes`, which stays in scope for the whole test.
    const orbit::Pass* pass = nullptr;
    for (const orbit::Pass& candidate : search.passes) {
        // `!pass` keeps the first candidate of at least 20° in the order findPasses returns them;
        // later ones never replace it.
        if (candidate.maxElevation >= 20 && !pass) {
            pass = &candidate;
        }
    }
    ASSERT_NE(pass, nullptr);
    // The clock starts 300 s before AOS, floored to a whole second. For example, an AOS of 1000.7
    // gives a start of 700 and a countdown of about 300.7 s.
    const auto start = static_cast<std::time_t>(std::floor(pass->aos - 300));

    StationFolders folders;
    const int httpPort = stationtest::freeTcpPort();
    // `httpPort` is kept for the browser and the HTTP client; the conf's lines are separated by
    // CRLF.
    folders.writeConf(stationtest::freeTcpPort(),
                      "HTTP_LISTEN = 127.0.0.1:" + std::to_string(httpPort) + "\r\nTLE_FILE = " +
                          kElements + "\r\nLATITUDE = 49\r\nLONGITUDE = 8.4\r\nALTITUDE = 120\r\n");
    // The station runs once in table mode under the same faked start, so the first row it prints
    // is the pass the page must show as next.
    stationtest::Process table(QStringLiteral(KAVETRA_STATION_PATH),
                               {QStringLiteral("--passes"), QStringLiteral("--days=1"),
                                QStringLiteral("--config"), folders.conf},
                               clockAt(start));
    ASSERT_TRUE(table.waitForEnd());
    ASSERT_EQ(table.exitCode(), 0) << table.err().toStdString();
    // "2026-12-26 10:10:10 UTC  2026-12-26 10:10:10   10:11   42.1°   123°   245°"
    static const std::regex row(R"(\S+ \S+ UTC\s+(\S+ \S+)\s+\d+:\d\d\s+(\S+°)\s+(\d+)°\s+(\d+)°)");
    const std::string printed = table.out().toStdString();
    std::smatch first;
    // Only the first match is used. Group 1 is the second date and time, group 2 the maximum with
    // its degree sign, and groups 3 and 4 the two bare angles. The field matched by `\d+:\d\d` is
    // skipped.
    ASSERT_TRUE(std::regex_search(printed, first, row)) << printed;
    EXPECT_NE(printed.find("stale"), std::string::npos) << printed;

    // The passes of the day before the start, as an earlier run logged them: a partial one, one
    // with beacons, one missed, newest last.
    std::string logged;
    for (int i = 0; i < 3; ++i) {
        orbit::WatchedPass watched;
        // The logged passes start 3, 2 and 1 hours before `start`, with maxima of 20°, 30° and
        // 40°.
        const double aos = static_cast<double>(start) - 3600.0 * (3 - i);
        watched.pass = {aos, aos + 300, aos + 600, 20.0 + 10 * i, 10, 100, 200};
        // The last entry has no beacons and is the one the page must mark as missed. The first is
        // partial and has 12 beacons.
        watched.beacons = i == 2 ? 0 : 12 + i;
        watched.partial = i == 0;
        logged += orbit::passLogLine(watched, 99871);
    }
    // The folder is made before the daily pass log is written into it.
    QDir().mkpath(folders.logs);
    // The file is named for `start - 3600 + 600`, which is the newest logged pass's AOS plus 600.
    writeFileBytes(folders.logs.toStdString() + "/" +
                       orbit::dailyPassLogName(static_cast<double>(start) - 3600.0 + 600),
                   logged);

    // The station gets the same faked start. `sinceStart` measures the real time that passes on
    // its clock from here on.
    StationProcess station(folders, {}, clockAt(start));
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The wait also ends when the station has exited, so a station that fails to start is reported
    // by the next assertion with its stderr instead of timing out.
    ASSERT_TRUE(waitFor([&] {
        httplib::Client client("127.0.0.1", httpPort);
        client.set_connection_timeout(0, 200000);
        return !station.running() || static_cast<bool>(client.Get("/healthz"));
    }));
    ASSERT_TRUE(station.running()) << station.err().toStdString();

    HeadlessChromium browser(chromium);
    browser.openTab(1100, 1500);
    ASSERT_TRUE(browser.navigate("http://127.0.0.1:" + std::to_string(httpPort) + "/"));
    // The start field holds a dash until pass data has arrived.
    ASSERT_TRUE(browser.waitUntil("document.getElementById('next-pass-start').textContent !== '–'",
                                  std::chrono::seconds(10)));
    // One evaluate reads every field, so all values come from the same moment of the page.
    const nlohmann::json shown = browser.evaluate(R"((() => ({
        start: document.getElementById('next-pass-start').textContent,
        max: document.getElementById('next-pass-max').textContent,
        direction: document.getElementById('next-pass-direction').textContent,
        countdown: document.getElementById('next-pass-countdown').textContent,
        elevation: document.getElementById('sky-elevation').textContent,
        stale: !document.getElementById('sky-stale').hidden,
        recent: [...document.querySelectorAll('#recent-passes tbody tr')].map((row) =>
            [row.className, ...[...row.cells].map((cell) => cell.textContent)]),
        missing: !document.getElementById('sky-missing').hidden }))())");
    // This many seconds are subtracted from the expected countdown, because the station's clock
    // has moved on by about that much since `start`.
    const double elapsed = static_cast<double>(sinceStart.elapsed()) / 1000.0;
    EXPECT_EQ(shown["start"], first[1].str() + " UTC");
    EXPECT_EQ(shown["max"], first[2].str());
    const std::string direction = shown["direction"];
    EXPECT_TRUE(direction.starts_with("from " + first[3].str() + "° (")) << direction;
    EXPECT_NE(direction.find(" to " + first[4].str() + "° ("), std::string::npos) << direction;
    // On the station's clock, which the browser's does not share.
    EXPECT_NEAR(spanSeconds(shown["countdown"]), pass->aos - static_cast<double>(start) - elapsed,
                5.0)
        << shown["countdown"];
    // Five minutes before AOS the satellite is still below the horizon, so its elevation is
    // negative.
    EXPECT_TRUE(shown["elevation"].get<std::string>().starts_with("-")) << shown["elevation"];
    EXPECT_EQ(shown["stale"], true);
    // The last passes from the pass log, newest first; the missed one marked.
    ASSERT_EQ(shown["recent"].size(), 3u) << shown.dump();
    // Newest first means row 0 is the 40° pass with 0 beacons and class "missed", row 1 has 13
    // beacons, and row 2 is the partial pass, whose 12 beacons read "≥ 12".
    EXPECT_EQ(shown["recent"][0][0], "missed");
    EXPECT_EQ(shown["recent"][0][2], "40.0°");
    EXPECT_EQ(shown["recent"][0][3], "0");
    EXPECT_EQ(shown["recent"][1][0], "");
    EXPECT_EQ(shown["recent"][1][3], "13");
    EXPECT_EQ(shown["recent"][2][3], "≥ 12");
    // The place is configured, so the missing-place notice stays hidden.
    EXPECT_EQ(shown["missing"], false);
    EXPECT_TRUE(browser.errors().empty()) << ::testing::PrintToString(browser.errors());

    // docs/pass-panel.png: KAVETRA_PASS_PANEL_PICTURE=docs/pass-panel.png station_tests
    // --gtest_filter=StationPage.ShowsTheNextPass*
    if (const char* picture = std::getenv("KAVETRA_PASS_PANEL_PICTURE")) {
        // A PNG of only the element with id "sky-card" is written, in binary.
        std::ofstream(picture, std::ios::binary) << browser.screenshotOf("sky-card");
    }
}

// Without the station's place the page says so, and shows no value of a pass.
TEST(StationPage, SaysWhatIsMissingForPasses) {
    const std::string chromium = browsertest::chromiumProgram();
    // No faked clock is needed here, so only the browser is required.
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed";
    }
    StationFolders folders;
    const int httpPort = stationtest::freeTcpPort();
    // The conf names the elements but has no LATITUDE or LONGITUDE.
    folders.writeConf(stationtest::freeTcpPort(),
                      "HTTP_LISTEN = 127.0.0.1:" + std::to_string(httpPort) +
                          "\r\nTLE_FILE = " + kElements + "\r\n");
    StationProcess station(folders);
    ASSERT_TRUE(waitFor([&] {
        httplib::Client client("127.0.0.1", httpPort);
        client.set_connection_timeout(0, 200000);
        return !station.running() || static_cast<bool>(client.Get("/healthz"));
    }));
    HeadlessChromium browser(chromium);
    browser.openTab();
    ASSERT_TRUE(browser.navigate("http://127.0.0.1:" + std::to_string(httpPort) + "/"));
    // The notice is unhidden once the page has learned there is no place.
    ASSERT_TRUE(browser.waitUntil("!document.getElementById('sky-missing').hidden",
                                  std::chrono::seconds(10)));
    EXPECT_EQ(browser.evaluate("document.getElementById('sky-missing').textContent"),
              "No passes without the station's place: LATITUDE and LONGITUDE are not in " +
                  folders.conf.toStdString() + ".");
    // All pass values live under `sky-known`, which stays hidden.
    EXPECT_EQ(browser.evaluate("document.getElementById('sky-known').hidden"), true);
    httplib::Client client("127.0.0.1", httpPort);
    const auto passes = client.Get("/api/passes");
    ASSERT_TRUE(passes);
    // The API answers 404 with the same reason as the page, but starting lowercase and ending in a
    // newline instead of a full stop.
    EXPECT_EQ(passes->status, 404);
    EXPECT_EQ(passes->body, "no passes without the station's place: LATITUDE and LONGITUDE are "
                            "not in " +
                                folders.conf.toStdString() + "\n");
    const auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    // The leading "\n" matches a sample line of the metric. The "# HELP" and "# TYPE" lines have
    // text before the name, so they are not matched.
    EXPECT_EQ(metrics->body.find("\nkavetra_passes_total "), std::string::npos);
    EXPECT_EQ(metrics->body.find("\nkavetra_satellite_elevation_degrees "), std::string::npos);
    EXPECT_TRUE(browser.errors().empty()) << ::testing::PrintToString(browser.errors());
}

} // namespace
} // namespace kavetra
