// The station pass by pass, its clock set just before a pass of the committed element set by
// Debian's libfaketime in its start-at form (the wall clock starts there and runs; the
// monotonic clock, which Qt's timers use, is left alone): --passes against the skyfield
// oracle; a pass that brought no beacon and one with beacons from kavetra-replay, in the pass
// log, the metrics, /api/passes, --status and a firing KavetraPassMissed; TLE_URL from a local
// peer that fails, answers garbage, then a good set.

#include "apps/station/ElementsFetch.h"
#include "core/io/FileBytes.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/PassTracker.h"
#include "core/orbit/Passes.h"
#include "core/telemetry/ReceiveTime.h"
#include "support/FakedClock.h"
#include "support/StationRig.h"
#include "support/StationWebRig.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <glob.h>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kavetra {
namespace {

namespace fs = std::filesystem;
using stationtest::clockAt;
using stationtest::fakeTimeLibrary;
using stationtest::Process;
using stationtest::StationFolders;
using stationtest::StationProcess;
using stationtest::utcText;
using stationtest::waitFor;

const std::string kElements = std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle";
constexpr double kLatitude = 49.0;
constexpr double kLongitude = 8.4;
constexpr double kAltitude = 120.0;
constexpr double kEpoch = 1796990400.0; // 2026-12-11 12:00 UTC, the set's epoch

double unixOf(const std::string& iso) {
    std::tm parts{};
    const char* rest = strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    EXPECT_NE(rest, nullptr) << iso;
    return static_cast<double>(timegm(&parts)) + (rest != nullptr ? std::atof(rest) : 0.0);
}

std::optional<double> metricValue(const std::string& body, const std::string& series) {
    const size_t at = body.find("\n" + series + " ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::stod(body.substr(at + series.size() + 2));
}

std::shared_ptr<const orbit::Sky> sky(double minElevation) {
    const orbit::ElementSetRead read = orbit::findElementSet(*readFileBytes(kElements), 99871);
    EXPECT_TRUE(read.ok());
    return std::make_shared<const orbit::Sky>(*read.set, kLatitude, kLongitude, kAltitude,
                                              minElevation);
}

std::vector<orbit::Pass> passesFrom(double from, double until, double minElevation) {
    const auto place = sky(minElevation);
    return orbit::findPasses(place->model, place->observer, from, until, minElevation).passes;
}

std::string placeConf(double minElevation) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "TLE_FILE = %s\r\nLATITUDE = %g\r\nLONGITUDE = %g\r\nALTITUDE = %g\r\n"
                  "MIN_ELEVATION = %.3f\r\n",
                  kElements.c_str(), kLatitude, kLongitude, kAltitude, minElevation);
    return text;
}

bool haveFakeTime() {
    return !fakeTimeLibrary().empty();
}

struct ProgramRun {
    int code = -1;
    std::string out;
    std::string err;
};

ProgramRun run(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    Process process(program, arguments, environment);
    ProgramRun result;
    if (!process.waitForEnd(120000)) {
        return result;
    }
    result.code = process.exitCode();
    result.out = process.out().toStdString();
    result.err = process.err().toStdString();
    return result;
}

httplib::Result get(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    return client.Get(path);
}

bool serving(StationProcess& station, int port) {
    return waitFor([&] {
               if (!station.running()) {
                   return true;
               }
               httplib::Client client("127.0.0.1", port);
               client.set_connection_timeout(0, 200000);
               return static_cast<bool>(client.Get("/healthz"));
           }) &&
           station.running();
}

TEST(StationSky, PassesUnderAFakedClockEqualTheOracles) {
    if (!haveFakeTime() || !QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        GTEST_SKIP() << "faketime or python3 is not installed";
    }
    const ProgramRun skyfield = run(QStringLiteral("/usr/bin/python3"),
                                    {QStringLiteral("-c"), QStringLiteral("import skyfield")});
    if (skyfield.code != 0) {
        GTEST_SKIP() << "python3-skyfield is not installed";
    }
    StationFolders folders;
    folders.writeConf(placeConf(0.0));
    const ProgramRun printed =
        run(QStringLiteral(KAVETRA_STATION_PATH),
            {QStringLiteral("--passes"), QStringLiteral("--json"), QStringLiteral("--days=2"),
             QStringLiteral("--config"), folders.conf},
            clockAt(kEpoch));
    ASSERT_EQ(printed.code, 0) << printed.err;
    const nlohmann::json answer = nlohmann::json::parse(printed.out);
    const double since = unixOf(answer.at("since"));
    const double until = unixOf(answer.at("until"));
    // The faked clock: the range starts at the set's epoch.
    EXPECT_GE(since, kEpoch);
    EXPECT_LT(since, kEpoch + 30);
    EXPECT_FALSE(answer.at("elements_stale").get<bool>());

    char command[512];
    std::snprintf(
        command, sizeof command,
        "/usr/bin/python3 %s/tests/core/orbit/pass_oracle.py %s 99871 %g %g %g %.3f %.3f 0",
        KAVETRA_SOURCE_DIR, kElements.c_str(), kLatitude, kLongitude, kAltitude, since, until);
    const ProgramRun oracle =
        run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLocal8Bit(command)});
    ASSERT_EQ(oracle.code, 0) << oracle.err;
    std::vector<std::vector<double>> expected;
    std::istringstream lines(oracle.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pass ", 0) == 0) {
            std::istringstream fields(line.substr(5));
            std::vector<double> values(6);
            for (double& value : values) {
                fields >> value;
            }
            expected.push_back(values);
        }
    }
    const nlohmann::json& passes = answer.at("passes");
    ASSERT_GE(expected.size(), 8u);
    ASSERT_EQ(passes.size(), expected.size()) << printed.out << "\n" << oracle.out;
    for (size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE(passes[i].dump());
        EXPECT_NEAR(unixOf(passes[i].at("aos")), expected[i][0], 1.0);
        EXPECT_NEAR(unixOf(passes[i].at("culmination")), expected[i][1], 1.0);
        EXPECT_NEAR(unixOf(passes[i].at("los")), expected[i][2], 1.0);
        // Rounded to 0.01° in the answer.
        EXPECT_NEAR(passes[i].at("max_elevation").get<double>(), expected[i][3], 0.016);
        EXPECT_NEAR(passes[i].at("aos_azimuth").get<double>(), expected[i][4], 0.05);
        EXPECT_NEAR(passes[i].at("los_azimuth").get<double>(), expected[i][5], 0.05);
        EXPECT_FALSE(passes[i].contains("beacons"));
    }
}

// One run of a station on `folders` whose clock starts at `at`, with a web server.
struct SkyStation {
    int httpPort = stationtest::freeTcpPort();
    std::unique_ptr<StationProcess> station;

    SkyStation(StationFolders& folders, int kissPort, double minElevation, double at) {
        folders.writeConf(kissPort, "HTTP_LISTEN = 127.0.0.1:" + std::to_string(httpPort) + "\r\n" +
                                        placeConf(minElevation));
        station = std::make_unique<StationProcess>(folders, QStringList{}, clockAt(at));
    }
    std::string metrics() {
        const auto answer = get(httpPort, "/metrics");
        return answer ? answer->body : std::string();
    }
    bool passEnded() { return station->waitForText(QStringLiteral("pass from "), 1, 120000); }
    void stop() {
        station->signal(SIGTERM);
        EXPECT_TRUE(station->waitForEnd());
    }
};

// The receive times of the station's daily KISS logs, through kavetra-decode --json.
std::vector<double> receiveTimes(const StationFolders& folders) {
    QStringList arguments{QStringLiteral("--quiet"), QStringLiteral("--json"),
                          folders.dir.filePath(QStringLiteral("decoded.jsonl"))};
    for (const QString& name :
         QDir(folders.logs).entryList({QStringLiteral("*_kavetra.kss")}, QDir::Files, QDir::Name)) {
        arguments << QDir(folders.logs).filePath(name);
    }
    const ProgramRun decode = run(QStringLiteral(KAVETRA_DECODE_PATH), arguments);
    EXPECT_EQ(decode.code, 0) << decode.err;
    std::vector<double> times;
    std::istringstream lines(
        *readFileBytes(folders.dir.filePath(QStringLiteral("decoded.jsonl")).toStdString()));
    for (std::string line; std::getline(lines, line);) {
        const auto ms =
            receiveTimeMilliseconds(nlohmann::json::parse(line).at("rx").get<std::string>());
        EXPECT_TRUE(ms.has_value()) << line;
        times.push_back(static_cast<double>(ms.value_or(0)) / 1000.0);
    }
    return times;
}

std::vector<nlohmann::json> passLog(const StationFolders& folders, const std::string& day) {
    std::vector<nlohmann::json> lines;
    const auto text =
        readFileBytes(folders.logs.toStdString() + "/" + day + "_kavetra-passes.jsonl");
    if (!text) {
        return lines;
    }
    std::istringstream stream(*text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

TEST(StationSky, AMissedPassAndOneWithBeaconsInThePassLogMetricsAndAlert) {
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (!haveFakeTime() || promtool.isEmpty()) {
        GTEST_SKIP() << "faketime or promtool is not installed";
    }
    // Over the set's first day from 49° N: the first pass of 31° or more (missed: nothing sends),
    // then a lower one that kavetra-replay's beacons reach. Minimum elevations just under their
    // culminations keep each pass under a minute.
    const std::vector<orbit::Pass> all = passesFrom(kEpoch, kEpoch + 86400.0, 0.0);
    std::optional<orbit::Pass> high;
    std::optional<orbit::Pass> low;
    for (const orbit::Pass& pass : all) {
        if (!high && pass.maxElevation >= 31.0) {
            high = pass;
        } else if (high && !low && pass.maxElevation >= 5.0 && pass.maxElevation < 29.0) {
            low = pass;
        }
    }
    ASSERT_TRUE(high && low);
    const double highMinimum = std::floor(high->maxElevation) - 0.5;
    const double lowMinimum = std::floor(low->maxElevation * 10.0) / 10.0 - 0.3;
    const orbit::Pass missed = passesFrom(high->aos - 600, high->los + 600, highMinimum).at(0);
    const orbit::Pass heard = passesFrom(low->aos - 600, low->los + 600, lowMinimum).at(0);
    ASSERT_LT(missed.duration(), 70.0);
    ASSERT_LT(heard.duration(), 70.0);
    const std::string day = utcText(missed.los).substr(0, 10);

    StationFolders folders;
    std::vector<std::string> scrapes;
    {
        // Nothing listens on its KISS port: a deaf station.
        SkyStation deaf(folders, stationtest::freeTcpPort(), highMinimum, missed.aos - 12);
        ASSERT_TRUE(serving(*deaf.station, deaf.httpPort)) << deaf.station->err().toStdString();
        const std::string before = deaf.metrics();
        scrapes.push_back(before);
        EXPECT_NEAR(metricValue(before, "kavetra_next_pass_start_timestamp_seconds").value_or(0),
                    missed.aos, 0.01);
        EXPECT_NEAR(metricValue(before, "kavetra_next_pass_max_elevation_degrees").value_or(0),
                    missed.maxElevation, 1e-9);
        EXPECT_EQ(metricValue(before, "kavetra_passes_total"), 0);
        EXPECT_EQ(metricValue(before, "kavetra_passes_missed_total"), 0);
        EXPECT_EQ(metricValue(before, "kavetra_elements_stale"), 0);
        EXPECT_EQ(metricValue(before, "kavetra_elements_epoch_timestamp_seconds"), kEpoch);
        // Below the pass's minimum a few seconds before it rises.
        const auto elevation = metricValue(before, "kavetra_satellite_elevation_degrees");
        ASSERT_TRUE(elevation.has_value());
        EXPECT_LT(*elevation, highMinimum);
        EXPECT_GT(*elevation, highMinimum - 10);
        EXPECT_FALSE(metricValue(before, "kavetra_last_pass_beacons").has_value());

        ASSERT_TRUE(deaf.passEnded()) << deaf.station->err().toStdString();
        // The snapshot follows the message within a second.
        std::string after;
        EXPECT_TRUE(waitFor([&] {
            after = deaf.metrics();
            return metricValue(after, "kavetra_passes_total") == 1;
        }));
        scrapes.push_back(after);
        EXPECT_EQ(metricValue(after, "kavetra_passes_total"), 1);
        EXPECT_EQ(metricValue(after, "kavetra_passes_missed_total"), 1);
        EXPECT_EQ(metricValue(after, "kavetra_last_pass_beacons"), 0);
        EXPECT_NEAR(metricValue(after, "kavetra_last_pass_end_timestamp_seconds").value_or(0),
                    missed.los, 0.01);
        EXPECT_NE(deaf.station->err().indexOf(QStringLiteral(": 0 beacons: missed")), -1)
            << deaf.station->err().toStdString();
        // /api/passes from an hour before for 20 days: the missed pass with its 0 beacons, the
        // next without.
        const auto answer =
            get(deaf.httpPort, "/api/passes?since=" + utcText(missed.aos - 3600).substr(0, 10) +
                                   "T" + utcText(missed.aos - 3600).substr(11, 5) +
                                   "&until=" + utcText(missed.aos + 20 * 86400).substr(0, 10));
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        const nlohmann::json passes = nlohmann::json::parse(answer->body).at("passes");
        ASSERT_GE(passes.size(), 2u);
        EXPECT_NEAR(unixOf(passes[0].at("aos")), missed.aos, 0.06);
        EXPECT_EQ(passes[0].at("beacons"), 0);
        EXPECT_FALSE(passes[1].contains("beacons"));
        deaf.stop();
    }

    // The same folders later that day: a replay sends a beacon every 2 s from 12 s before the
    // rise until well after the set.
    const QString source = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(source, synthetic::kissLog(45));
    stationtest::Replay replay(0, source, {QStringLiteral("--interval"), QStringLiteral("2")});
    const int replayPort = replay.waitUntilListening();
    ASSERT_NE(replayPort, 0);
    {
        SkyStation hearing(folders, replayPort, lowMinimum, heard.aos - 12);
        ASSERT_TRUE(serving(*hearing.station, hearing.httpPort))
            << hearing.station->err().toStdString();
        // The last pass from the pass log of the run before.
        const std::string before = hearing.metrics();
        EXPECT_EQ(metricValue(before, "kavetra_last_pass_beacons"), 0);
        EXPECT_NEAR(metricValue(before, "kavetra_last_pass_end_timestamp_seconds").value_or(0),
                    missed.los, 0.06);
        EXPECT_EQ(metricValue(before, "kavetra_passes_total"), 0);

        ASSERT_TRUE(hearing.passEnded()) << hearing.station->err().toStdString();
        EXPECT_TRUE(
            waitFor([&] { return metricValue(hearing.metrics(), "kavetra_passes_total") == 1; }));
        // --status of the running station: its elements and the next pass.
        const ProgramRun status =
            run(QStringLiteral(KAVETRA_STATION_PATH),
                {QStringLiteral("--status"), QStringLiteral("--state-dir"), folders.state});
        EXPECT_NE(status.out.find("elements: 99871 of 2026-12-11 12:00:00 UTC from TLE_FILE "),
                  std::string::npos)
            << status.out;
        EXPECT_NE(status.out.find("next pass: "), std::string::npos) << status.out;
        const std::string after = hearing.metrics();
        hearing.stop();

        const std::vector<nlohmann::json> logged = passLog(folders, day);
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[0].at("beacons"), 0);
        EXPECT_NEAR(unixOf(logged[0].at("los")), missed.los, 0.06);
        EXPECT_NEAR(logged[0].at("max_elevation").get<double>(), missed.maxElevation, 0.006);
        EXPECT_EQ(logged[0].at("norad_id"), 99871);
        const nlohmann::json& line = logged[1];
        EXPECT_NEAR(unixOf(line.at("aos")), heard.aos, 0.06);
        EXPECT_NEAR(unixOf(line.at("los")), heard.los, 0.06);
        EXPECT_NEAR(line.at("max_elevation").get<double>(), heard.maxElevation, 0.006);
        EXPECT_NEAR(line.at("aos_azimuth").get<double>(), heard.aosAzimuth, 0.006);
        EXPECT_NEAR(line.at("los_azimuth").get<double>(), heard.losAzimuth, 0.006);
        EXPECT_FALSE(line.contains("partial"));

        // Its beacons are those the KISS log received from the rise to the set.
        const std::vector<double> times = receiveTimes(folders);
        long long inside = 0;
        for (const double at : times) {
            inside += at >= heard.aos && at <= heard.los ? 1 : 0;
        }
        ASSERT_GE(inside, 10);
        EXPECT_EQ(line.at("beacons"), inside);
        EXPECT_EQ(metricValue(after, "kavetra_last_pass_beacons"), inside);
        EXPECT_EQ(metricValue(after, "kavetra_passes_total"), 1);
        EXPECT_EQ(metricValue(after, "kavetra_passes_missed_total"), 0);
        const auto received = metricValue(after, "kavetra_beacons_received_total");
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(metricValue(after, "kavetra_beacons_outside_passes_total"), *received - inside);
        EXPECT_GT(*received, inside);
    }

    // The missed pass's counter as Prometheus would have scraped it, a minute apart: the rule
    // shipped in dist/ fires at the first scrape after the pass and not before.
    const double before = metricValue(scrapes[0], "kavetra_passes_missed_total").value_or(-1);
    const double after = metricValue(scrapes[1], "kavetra_passes_missed_total").value_or(-1);
    const std::string rules =
        std::string(KAVETRA_SOURCE_DIR) + "/dist/prometheus/kavetra-alerts.yml";
    std::ostringstream test;
    test << "rule_files:\n  - " << rules << "\nevaluation_interval: 1m\ntests:\n"
         << "  - interval: 1m\n    input_series:\n"
         << "      - series: 'kavetra_passes_missed_total{job=\"kavetra\", instance=\"s:1\"}'\n"
         << "        values: '" << before << "x5 " << after << "x30'\n"
         << "    alert_rule_test:\n"
         << "      - eval_time: 5m\n        alertname: KavetraPassMissed\n        exp_alerts: []\n"
         << "      - eval_time: 6m\n        alertname: KavetraPassMissed\n        exp_alerts:\n"
         << "          - exp_labels: {severity: warning, job: kavetra, instance: \"s:1\"}\n"
         << "            exp_annotations:\n"
         << "              summary: \"KAVETRA station s:1: a pass of 30° or more brought no "
            "beacon\"\n";
    const QString testFile = folders.dir.filePath(QStringLiteral("missed.test.yml"));
    stationtest::writeText(testFile, test.str());
    const ProgramRun promtoolRun =
        run(promtool, {QStringLiteral("test"), QStringLiteral("rules"), testFile});
    EXPECT_EQ(promtoolRun.code, 0) << promtoolRun.out << promtoolRun.err << test.str();
}

// TLE_URL from a local peer: a failure and garbage leave the station without passes and say
// why; a good set is kept in the state folder and followed; a failure after it keeps that set.
// The address's password and query appear nowhere.
TEST(StationSky, ElementsFromTleUrlFailingGarbageGoodThenFailingAgain) {
    const std::string good = *readFileBytes(kElements);
    httplib::Server peer;
    std::atomic<int> mode{0};
    std::atomic<int> requests{0};
    std::mutex queryMutex;
    std::string query;
    peer.Get("/gp.php", [&](const httplib::Request& req, httplib::Response& res) {
        {
            const std::lock_guard lock(queryMutex);
            query = req.get_param_value("CATNR");
        }
        switch (mode.load()) {
        case 0:
            res.status = 500;
            res.set_content("down for maintenance", "text/plain");
            break;
        case 1:
            res.set_content("<html><body>No GP data found</body></html>", "text/html");
            break;
        default:
            res.set_content(good, "text/plain");
            break;
        }
        ++requests;
    });
    const int peerPort = peer.bind_to_any_port("127.0.0.1");
    ASSERT_GT(peerPort, 0);
    std::thread listening([&] { peer.listen_after_bind(); });
    const std::string secrets[] = {"pa55word", "CATNR", "t0ken"};
    const std::string shown =
        "http://kavetra@127.0.0.1:" + std::to_string(peerPort) + "/gp.php?...";

    const struct {
        int mode;
        const char* told;
        bool passes;
        const char* problem;
    } steps[] = {
        {0, "HTTP 500; no passes until a fetch works", false, "HTTP 500"},
        {1, "the answer holds no good element set of 99871; no passes", false,
         "the answer holds no good element set of 99871"},
        {2,
         "following the passes of 99871 above 0.0°: elements of 2026-12-11 12:00:00 UTC from "
         "TLE_URL ",
         true, ""},
        {0, "HTTP 500; the last good set stays in use", true, "HTTP 500"},
    };
    StationFolders folders;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.told);
        mode = step.mode;
        const int before = requests.load();
        const int httpPort = stationtest::freeTcpPort();
        folders.writeConf(stationtest::freeTcpPort(),
                          "HTTP_LISTEN = 127.0.0.1:" + std::to_string(httpPort) +
                              "\r\nLATITUDE = 49\r\nLONGITUDE = 8.4\r\nTLE_URL = "
                              "http://kavetra:pa55word@127.0.0.1:" +
                              std::to_string(peerPort) + "/gp.php?CATNR=99871&key=t0ken\r\n");
        StationProcess station(folders);
        ASSERT_TRUE(serving(station, httpPort)) << station.err().toStdString();
        ASSERT_TRUE(station.waitForText(QString::fromUtf8(step.told)))
            << station.err().toStdString();
        EXPECT_EQ(requests.load(), before + 1);
        {
            const std::lock_guard lock(queryMutex);
            EXPECT_EQ(query, "99871");
        }
        // The state the page shows, once the station has published it.
        nlohmann::json sky;
        ASSERT_TRUE(waitFor(
            [&] {
                const auto status = get(httpPort, "/api/status");
                sky = status ? nlohmann::json::parse(status->body).at("sky") : nlohmann::json();
                return step.passes ? !sky.value("norad_id", nlohmann::json()).is_null() &&
                                         sky.at("elements").at("problem") == step.problem
                                   : sky.at("missing").get<std::string>().find(step.problem) !=
                                         std::string::npos;
            },
            10000))
            << sky.dump();
        const auto passes = get(httpPort, "/api/passes");
        ASSERT_TRUE(passes);
        EXPECT_EQ(passes->status, step.passes ? 200 : 404) << passes->body;
        if (!step.passes) {
            EXPECT_EQ(sky.at("missing"), "the satellite's elements: TLE_URL " + shown +
                                             " has given no good set yet (" + step.problem + ")");
        } else {
            EXPECT_EQ(sky.at("elements").at("source"), "TLE_URL " + shown);
        }
        EXPECT_EQ(readFileBytes(folders.state.toStdString() + "/elements.tle"),
                  step.passes ? std::optional(good) : std::nullopt);
        const std::string everything =
            station.err().toStdString() + get(httpPort, "/")->body +
            get(httpPort, "/metrics")->body + get(httpPort, "/api/status")->body + passes->body +
            readFileBytes(folders.state.toStdString() + "/status").value_or("");
        for (const std::string& secret : secrets) {
            EXPECT_EQ(everything.find(secret), std::string::npos) << secret;
        }
        station.signal(SIGTERM);
        EXPECT_TRUE(station.waitForEnd());
    }
    peer.stop();
    listening.join();
}

// The fetch's schedule shortened: failures in a row are told once, the copy is replaced only by
// a good set, a fetch that works again is told, and a failure after it is told once more.
TEST(StationSky, AFailingTleUrlIsToldOnceAndItsCopyReplacedOnlyByAGoodSet) {
    const std::string good = *readFileBytes(kElements);
    // The answers in turn, the last one for ever after.
    const std::vector<int> answers = {500, 500, 0, 200, 500, 0, 500};
    std::atomic<size_t> served{0};
    httplib::Server peer;
    peer.Get("/tle", [&](const httplib::Request&, httplib::Response& res) {
        const size_t turn = std::min(served.load(), answers.size() - 1);
        const int answer = answers[turn];
        if (answer == 200) {
            res.set_content(good, "text/plain");
        } else if (answer == 0) {
            // A set with a bad checksum.
            std::string bad = good;
            bad[bad.find("\n1 99871") + 68] = bad[bad.find("\n1 99871") + 68] == '0' ? '1' : '0';
            res.set_content(bad, "text/plain");
        } else {
            res.status = answer;
        }
        ++served;
    });
    const int port = peer.bind_to_any_port("127.0.0.1");
    std::thread listening([&] { peer.listen_after_bind(); });
    QTemporaryDir folder;
    const fs::path copy = folder.filePath(QStringLiteral("elements.tle")).toStdString();
    ElementsFetch fetch("http://127.0.0.1:" + std::to_string(port) + "/tle?key=t0ken", copy, 99871);
    fetch.setIntervals(std::chrono::milliseconds(30), std::chrono::milliseconds(30));
    std::vector<std::pair<std::string, bool>> told;
    std::vector<std::optional<std::string>> copies;
    int fetched = 0;
    QObject::connect(&fetch, &ElementsFetch::logLine, [&](const QString& line, bool problem) {
        told.emplace_back(line.toStdString(), problem);
    });
    QObject::connect(&fetch, &ElementsFetch::fetched, [&] { ++fetched; });
    QObject::connect(&fetch, &ElementsFetch::problemChanged,
                     [&](const QString&) { copies.push_back(readFileBytes(copy)); });
    fetch.start();
    ASSERT_TRUE(waitFor([&] { return served.load() >= answers.size() + 2; }, 20000));
    fetch.stop();
    peer.stop();
    listening.join();

    ASSERT_GE(copies.size(), answers.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        // Nothing before the good set; the good set ever after, whatever came.
        EXPECT_EQ(copies[i], i < 3 ? std::nullopt : std::optional(good));
    }
    EXPECT_EQ(fetched, 1);
    ASSERT_EQ(told.size(), 3u) << ::testing::PrintToString(told);
    EXPECT_EQ(told[0].first,
              "cannot fetch the elements from TLE_URL http://127.0.0.1:" + std::to_string(port) +
                  "/tle?...: HTTP 500; no passes until a fetch works (tried "
                  "again every 0.0005 min, told again when it works)");
    EXPECT_TRUE(told[0].second);
    EXPECT_EQ(told[1], std::make_pair("the elements are fetched from TLE_URL http://127.0.0.1:" +
                                          std::to_string(port) + "/tle?... again",
                                      false));
    EXPECT_NE(told[2].first.find(": HTTP 500; the last good set stays in use"), std::string::npos)
        << told[2].first;
    EXPECT_TRUE(told[2].second);
}

} // namespace
} // namespace kavetra
