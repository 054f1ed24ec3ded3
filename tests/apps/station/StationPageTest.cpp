// The status page in a real browser: Debian's chromium, headless, driven through its DevTools
// protocol, on a station fed by kavetra-replay.
#include "support/DecodedLogs.h"
#include "support/HeadlessChromium.h"
#include "support/StationWebRig.h"

#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/ChannelTable.h"
#include "core/telemetry/ReceiveTime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QElapsedTimer>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using browsertest::HeadlessChromium;
using stationtest::decodedLogs;
using stationtest::waitFor;
using stationtest::WebStation;

// Waits, the test's event loop running (the station's and the replay's output are read in it),
// until `expression` is true in the page.
bool shows(HeadlessChromium& browser, const std::string& expression,
           std::chrono::milliseconds timeout) {
    return waitFor([&] { return browser.evaluate(expression) == true; },
                   static_cast<int>(timeout.count()));
}

TEST(StationPage, ShowsTheNewestBeaconFollowsLiveAndChartsTheLogsWithoutErrors) {
    const std::string chromium = browsertest::chromiumProgram();
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed";
    }
    // A beacon every 3 s: the page is loaded between two of them. Enough of them that a next one
    // still comes after a slow browser start on a busy machine (the test ends when it has it).
    WebStation web(30, QStringLiteral("3"), "CALLSIGN = <img src=x onerror=alert(1)>DL0KAV\r\n");
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    ASSERT_TRUE(web.station->waitForBeacons(1)) << web.station->err().toStdString();

    HeadlessChromium browser(chromium);
    browser.openTab();
    ASSERT_TRUE(browser.navigate("http://127.0.0.1:" + std::to_string(web.httpPort) + "/"));
    // The page shows the newest beacon the station has logged.
    int number = 0;
    ASSERT_TRUE(waitFor([&] {
        const std::string text =
            browser.evaluate("document.getElementById('record-number').textContent");
        number = web.station->beaconsLogged();
        return text.starts_with('#') && text.substr(1) == std::to_string(number);
    })) << web.station->err().toStdString();
    // One look at the page, its record number with it: a beacon pushed while the logs are
    // decoded may already have replaced the one the wait above saw.
    const nlohmann::json shown = browser.evaluate(R"((() => {
        const values = {};
        for (const cell of document.querySelectorAll('[id^="value-"]')) {
            values[cell.id.substring(6)] = { value: cell.dataset.value, text: cell.textContent };
        }
        return { values, rtc: document.getElementById('rtc').textContent,
                 rx: document.getElementById('rx').textContent,
                 lamps: [...document.querySelectorAll('[id^="lamp-"]')].map((lamp) => lamp.dataset.state),
                 callsign: document.getElementById('callsign').textContent,
                 callsignElements: document.querySelectorAll('#callsign *').length,
                 number: document.getElementById('record-number').textContent };
    })())");
    const std::string shownNumber = shown["number"];
    ASSERT_TRUE(shownNumber.starts_with('#')) << shownNumber;
    number = std::stoi(shownNumber.substr(1));
    const std::vector<nlohmann::json> records = decodedLogs(web.folders.logs, web.folders.dir);
    ASSERT_GE(records.size(), static_cast<size_t>(number));
    const nlohmann::json& newest = records[static_cast<size_t>(number - 1)];
    ASSERT_EQ(shown["values"].size(), static_cast<size_t>(channelCount));
    for (int channel = 0; channel < channelCount; ++channel) {
        const std::string key(channelKey(channel));
        EXPECT_DOUBLE_EQ(std::stod(shown["values"][key]["value"].get<std::string>()),
                         newest["values"][static_cast<size_t>(channel)].get<double>())
            << key;
    }
    EXPECT_EQ(shown["rtc"], newest["rtc"]);
    EXPECT_EQ(shown["rx"], newest["rx"].get<std::string>().substr(0, 19));
    const std::string flags = newest["flags"];
    ASSERT_EQ(shown["lamps"].size(), 6u);
    for (size_t lamp = 0; lamp < 6; ++lamp) {
        EXPECT_EQ(shown["lamps"][lamp], flags[lamp] == '1' ? "set" : "clear") << lamp;
    }
    // A callsign is shown as text, never run as markup.
    EXPECT_EQ(shown["callsign"], "<img src=x onerror=alert(1)>DL0KAV");
    EXPECT_EQ(shown["callsignElements"], 0);

    // The next beacon appears without a reload (the page's own state survives it), within 2 s
    // of being logged: pushed, not found by a poll at the pace of the beacons (3 s). The wait
    // is longer than the bound, so that a late page fails on the bound, not only on the wait.
    browser.evaluate("window.kavetraNotReloaded = true");
    const int next = web.station->beaconsLogged() + 1;
    ASSERT_TRUE(web.station->waitForBeacons(next)) << web.station->err().toStdString();
    QElapsedTimer sinceLogged;
    sinceLogged.start();
    EXPECT_TRUE(shows(browser,
                      "document.getElementById('record-number').textContent === '#" +
                          std::to_string(next) + "'",
                      std::chrono::seconds(10)));
    EXPECT_LE(sinceLogged.elapsed(), 2000 * (KAVETRA_SANITIZED ? 3 : 1));
    EXPECT_EQ(browser.evaluate("window.kavetraNotReloaded === true"), true);

    // The chart's series for a channel is the logs' (values and receive times).
    const int channel = 8;
    const std::string key(channelKey(channel));
    // The page opens on this channel already: the key is cleared so that only the answer to
    // this change counts, not the series loaded before the newest beacon.
    browser.evaluate("(() => { window.kavetraChartKey = null;"
                     " const select = document.getElementById('chart-channel');"
                     " select.value = '" +
                     key +
                     "';"
                     " select.dispatchEvent(new Event('change')); })()");
    ASSERT_TRUE(shows(
        browser, "window.kavetraChartKey === '" + key + "' && window.kavetraChart.numRows() > 0",
        std::chrono::seconds(10)));
    const nlohmann::json points = browser.evaluate("window.kavetraChartPoints");
    const int rows = browser.evaluate("window.kavetraChart.numRows()").get<int>();
    const std::vector<nlohmann::json> logged = decodedLogs(web.folders.logs, web.folders.dir);
    ASSERT_GE(points.size(), static_cast<size_t>(next));
    ASSERT_LE(points.size(), logged.size());
    EXPECT_EQ(rows, static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i][0].get<std::int64_t>(),
                  receiveTimeMilliseconds(logged[i]["rx"].get<std::string>()).value());
        EXPECT_DOUBLE_EQ(points[i][1].get<double>(),
                         logged[i]["values"][static_cast<size_t>(channel)].get<double>());
        EXPECT_DOUBLE_EQ(
            browser.evaluate("window.kavetraChart.getValue(" + std::to_string(i) + ", 1)")
                .get<double>(),
            points[i][1].get<double>());
    }

    EXPECT_TRUE(browser.errors().empty()) << ::testing::PrintToString(browser.errors());
}

// docs/status-page.png: KAVETRA_STATUS_PAGE_PICTURE=docs/status-page.png station_tests
// --gtest_filter=StationPage.ReadmePicture
TEST(StationPage, ReadmePicture) {
    const char* picture = std::getenv("KAVETRA_STATUS_PAGE_PICTURE");
    const std::string chromium = browsertest::chromiumProgram();
    if (picture == nullptr || chromium.empty()) {
        GTEST_SKIP() << "takes the README's picture when KAVETRA_STATUS_PAGE_PICTURE names it";
    }
    // Connected while the picture is taken: the replay goes on for a minute.
    WebStation web(600, QStringLiteral("0.1"), "CALLSIGN = DL0KAV\r\n");
    ASSERT_TRUE(web.waitUntilServing());
    ASSERT_TRUE(web.station->waitForBeacons(60));
    HeadlessChromium browser(chromium);
    browser.openTab(1100, 1500);
    ASSERT_TRUE(browser.navigate("http://127.0.0.1:" + std::to_string(web.httpPort) + "/"));
    ASSERT_TRUE(shows(browser, "window.kavetraChart !== undefined", std::chrono::seconds(10)));
    browser.evaluate("(() => { const select = document.getElementById('chart-channel');"
                     " select.value = 'eps_battery_voltage';"
                     " select.dispatchEvent(new Event('change')); })()");
    ASSERT_TRUE(shows(browser, "window.kavetraChartKey === 'eps_battery_voltage'",
                      std::chrono::seconds(10)));
    std::ofstream(picture, std::ios::binary) << browser.screenshot();
}

} // namespace
} // namespace kavetra
