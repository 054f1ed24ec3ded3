// The station's parts that need no connection: its command line, folders, message lines,
// process id file and status, the JSON log's lines.
#include "apps/station/JsonLogListener.h"
#include "apps/station/PidFile.h"
#include "apps/station/StationMessages.h"
#include "apps/station/StationOptions.h"
#include "apps/station/StationPaths.h"
#include "apps/station/StationStatus.h"
#include "core/forward/ConfiguredPositions.h"
#include "core/io/FileBytes.h"
#include "core/orbit/Frames.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/DailyLogNames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace kavetra {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Each case is one command line and the options it must give. An empty `error` means parsing must
// succeed. `httpListen` has a default so that most rows can leave it out.
struct OptionsCase {
    const char* name;
    Strings arguments;
    std::optional<std::string> config;
    std::optional<std::string> logPath;
    std::optional<std::string> stateDir;
    bool status;
    bool quiet;
    std::string error;
    std::optional<std::string> httpListen = {};
};

// GoogleTest prints a failing case by its name instead of its bytes.
void PrintTo(const OptionsCase& c, std::ostream* out) {
    *out << c.name;
}

class StationOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(StationOptionsTest, Parse) {
    const OptionsCase& c = GetParam();
    const StationOptions options = parseStationOptions(c.arguments);
    EXPECT_EQ(options.error, c.error);
    // When an error is expected, the other fields are not compared.
    if (!c.error.empty()) {
        return;
    }
    EXPECT_EQ(options.configPath, c.config);
    EXPECT_EQ(options.logPath, c.logPath);
    EXPECT_EQ(options.stateDir, c.stateDir);
    EXPECT_EQ(options.status, c.status);
    EXPECT_EQ(options.quiet, c.quiet);
    EXPECT_EQ(options.httpListen, c.httpListen);
}

// The lambda turns each case's name into its test name. The cases show several rules: a repeated
// option keeps its last value; "--opt=value" splits at the first '=' only ("/s=x" stays whole);
// "--opt=" counts as a missing value; and --status accepts only --config and --state-dir, whatever
// their order.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationOptionsTest,
    ::testing::Values(
        OptionsCase{"None", {}, {}, {}, {}, false, false, ""},
        OptionsCase{"AllSeparate",
                    {"--config", "/etc/k.ini", "--log-path", "/l", "--state-dir", "/s", "--quiet"},
                    "/etc/k.ini",
                    "/l",
                    "/s",
                    false,
                    true,
                    ""},
        OptionsCase{"AllAttached",
                    {"--config=/etc/k.ini", "--log-path=/l", "--state-dir=/s=x"},
                    "/etc/k.ini",
                    "/l",
                    "/s=x",
                    false,
                    false,
                    ""},
        OptionsCase{
            "LaterWins", {"--log-path", "/a", "--log-path", "/b"}, {}, "/b", {}, false, false, ""},
        OptionsCase{"Status",
                    {"--status", "--state-dir", "/s", "--config", "c"},
                    "c",
                    {},
                    "/s",
                    true,
                    false,
                    ""},
        OptionsCase{"StatusTakesNoLogPath",
                    {"--status", "--log-path", "/l"},
                    {},
                    {},
                    {},
                    false,
                    false,
                    "--status takes only --config and --state-dir"},
        OptionsCase{"StatusNotQuiet",
                    {"--quiet", "--status"},
                    {},
                    {},
                    {},
                    false,
                    false,
                    "--status takes only --config and --state-dir"},
        OptionsCase{"MissingValue",
                    {"--config"},
                    {},
                    {},
                    {},
                    false,
                    false,
                    "option '--config' needs a value"},
        OptionsCase{"EmptyValue",
                    {"--state-dir="},
                    {},
                    {},
                    {},
                    false,
                    false,
                    "option '--state-dir' needs a value"},
        OptionsCase{"FlagWithValue",
                    {"--quiet=yes"},
                    {},
                    {},
                    {},
                    false,
                    false,
                    "option '--quiet' takes no value"},
        OptionsCase{"HttpListen",
                    {"--http-listen", "[::]:8088"},
                    {},
                    {},
                    {},
                    false,
                    false,
                    "",
                    "[::]:8088"},
        OptionsCase{"HttpListenNeedsAddressAndPort",
                    {"--http-listen=8088"},
                    {},
                    {},
                    {},
                    false,
                    false,
                    "--http-listen needs ADDRESS:PORT (127.0.0.1:8734, [::]:8734), not '8088'"},
        OptionsCase{"StatusTakesNoHttpListen",
                    {"--status", "--http-listen", "127.0.0.1:8088"},
                    {},
                    {},
                    {},
                    false,
                    false,
                    "--status takes only --config and --state-dir"},
        OptionsCase{"Unknown", {"--log", "x"}, {}, {}, {}, false, false, "unknown option '--log'"},
        OptionsCase{
            "Stray", {"conf.ini"}, {}, {}, {}, false, false, "unexpected argument 'conf.ini'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StationPaths, OptionThenSettingThenSystemdThenXdgThenHome) {
    // Each StationEnvironment gives, in this order, a colon-separated list, an XDG state value and
    // a home folder; a null means the value is not set.
    const StationEnvironment plain{nullptr, nullptr, "/home/op"};
    const StationEnvironment xdg{nullptr, "/home/op/st", "/home/op"};
    const StationEnvironment relativeXdg{nullptr, "st", "/home/op"};
    const StationEnvironment systemd{"/var/lib/kavetra:/var/lib/other", "/x", "/home/op"};
    const StationEnvironment nothing{nullptr, nullptr, nullptr};

    // The log folder comes from the first source present: the option, then the conf setting, then
    // the first entry of the colon list, then an absolute XDG value plus "kavetra", then home plus
    // ".local/state/kavetra".
    EXPECT_EQ(stationLogFolder("/opt/l", "/conf/l", systemd), fs::path("/opt/l"));
    EXPECT_EQ(stationLogFolder({}, "/conf/l", systemd), fs::path("/conf/l"));
    EXPECT_EQ(stationLogFolder({}, {}, systemd), fs::path("/var/lib/kavetra"));
    EXPECT_EQ(stationLogFolder({}, {}, xdg), fs::path("/home/op/st/kavetra"));
    // A relative XDG value is ignored and the home fallback is used.
    EXPECT_EQ(stationLogFolder({}, {}, relativeXdg), fs::path("/home/op/.local/state/kavetra"));
    EXPECT_EQ(stationLogFolder({}, {}, plain), fs::path("/home/op/.local/state/kavetra"));
    // With nothing set, the result is an empty path rather than a guess.
    EXPECT_EQ(stationLogFolder({}, {}, nothing), fs::path());

    EXPECT_EQ(stationStateFolder("/s", plain), fs::path("/s"));
    EXPECT_EQ(stationStateFolder({}, plain), fs::path("/home/op/.local/state/kavetra"));
}

TEST(StationPaths, MakeFolderGivesTheSystemsReason) {
    QTemporaryDir dir;
    const fs::path base = dir.path().toStdString();
    // `makeFolder` makes the missing parents too and returns "" on success, including when the
    // folder already exists.
    EXPECT_EQ(makeFolder(base / "a" / "b"), "");
    EXPECT_TRUE(fs::is_directory(base / "a" / "b"));
    EXPECT_EQ(makeFolder(base / "a" / "b"), ""); // already there
    std::ofstream(base / "file") << "x";
    // A failure returns the system's reason text, whether the file is in the middle of the path or
    // at its end.
    EXPECT_EQ(makeFolder(base / "file" / "sub"), "Not a directory");
    EXPECT_EQ(makeFolder(base / "file"), "Not a directory");
    // For an empty path only a non-empty reason is required, not its wording.
    EXPECT_NE(makeFolder(fs::path()), "");
}

// The journal names the program itself: its lines carry the priority instead of the name.
TEST(StationMessages, PriorityOnlyForTheJournalAndOneLinePerMessage) {
    // Without the journal, each line is prefixed with the program's name.
    EXPECT_EQ(messageLine(MessagePriority::Info, "connected to 127.0.0.1:8001", false),
              "kavetra-station: connected to 127.0.0.1:8001\n");
    // With the journal, the prefix is the syslog priority instead: "<6>" for info, "<4>" for
    // warning, "<3>" for error.
    EXPECT_EQ(messageLine(MessagePriority::Info, "connected", true), "<6>connected\n");
    EXPECT_EQ(messageLine(MessagePriority::Warning, "w", true), "<4>w\n");
    // Each '\n' and '\r' becomes a space, so "a\nb\r\n" turns into "a b  " and is still one line.
    EXPECT_EQ(messageLine(MessagePriority::Error, "a\nb\r\n", true), "<3>a b  \n");
    EXPECT_EQ(messageLine(MessagePriority::Error, "a\nb", false), "kavetra-station: a b\n");
}

TEST(PidFile, OneStationPerStateFolderAndAKilledOneCountsAsNone) {
    QTemporaryDir dir;
    const fs::path state = dir.path().toStdString();
    // With no pid file, no station counts as running.
    EXPECT_EQ(PidFile::runningStation(state), std::nullopt); // no file

    {
        PidFile first;
        ASSERT_TRUE(first.acquire(state)) << first.error();
        // While `first` holds the file, `runningStation` reports this process's id.
        EXPECT_EQ(PidFile::runningStation(state), ::getpid());
        PidFile second;
        // A second acquire on the same folder fails even from the same process, and `otherStation`
        // names the holder.
        EXPECT_FALSE(second.acquire(state));
        EXPECT_EQ(second.otherStation(), ::getpid());
        EXPECT_EQ(second.error(), "another station uses " + state.string() + " (process " +
                                      std::to_string(::getpid()) + ")");
        // Asking does not take the lock from the station.
        EXPECT_EQ(PidFile::runningStation(state), ::getpid());
    }
    // When `first` goes out of scope, the file is removed.
    EXPECT_FALSE(fs::exists(state / PidFile::fileName));
    EXPECT_EQ(PidFile::runningStation(state), std::nullopt);

    // A file left behind by a killed station: its process id may even belong to a process that
    // runs now (this one), but nobody holds the lock.
    std::ofstream(state / PidFile::fileName) << ::getpid() << "\n";
    // A leftover file with a living pid still counts as no station, because no lock is held.
    EXPECT_EQ(PidFile::runningStation(state), std::nullopt);
    PidFile next;
    // A new station takes over the leftover file.
    EXPECT_TRUE(next.acquire(state)) << next.error();

    PidFile nowhere;
    // `acquire` does not make the state folder; the error is the file's path followed by the
    // system's reason.
    EXPECT_FALSE(nowhere.acquire(state / "missing"));
    EXPECT_EQ(nowhere.error(),
              (state / "missing" / PidFile::fileName).string() + ": No such file or directory");
}

TEST(StationStatus, TodaysCountFollowsTheUtcDayAndSurvivesTheFile) {
    using std::chrono::seconds;
    const std::chrono::system_clock::time_point evening{seconds(1797206399)}; // 2026-12-13 23:59:59
    // One second after `evening` is the next UTC day.
    const auto morning = evening + seconds(1);

    StationCounts counts;
    counts.count("2026-12-13 23:59:59.000 UTC");
    counts.count("2026-12-13 23:59:59.000 UTC");
    // Today's count is tied to the day of the last beacon. On the next day it reads 0 even before
    // any new beacon arrives.
    EXPECT_EQ(counts.countOn(evening), 2);
    EXPECT_EQ(counts.countOn(morning), 0);
    counts.count("2026-12-14 00:00:00.000 UTC");
    EXPECT_EQ(counts.countOn(morning), 1);

    QTemporaryDir dir;
    const fs::path state = dir.path().toStdString();
    // A missing status file reads as empty counts.
    EXPECT_EQ(readStatusFile(state).lastBeacon, "");
    ASSERT_EQ(writeStatusFile(state, counts), "");
    const StationCounts read = readStatusFile(state);
    EXPECT_EQ(read.lastBeacon, "2026-12-14 00:00:00.000 UTC");
    EXPECT_EQ(read.day, "2026-12-14");
    EXPECT_EQ(read.dayCount, 1);
    // No "status.new" is left behind after a successful write.
    EXPECT_FALSE(fs::exists(state / "status.new"));
    // A value that does not parse reads as 0, and lines without '=' and unknown keys are skipped.
    EXPECT_EQ(parseStatusFile("day_count=x\nnoise\nday=2026-12-14\nfuture=1\n").dayCount, 0);
    // Writing into a missing folder returns a reason instead of "".
    EXPECT_NE(writeStatusFile(state / "missing", counts), "");

    // No station holds the state folder, so the report says none runs. `morning` is on the last
    // beacon's day, so today's count is 1.
    StatusReport report = readStatusReport(state, morning);
    EXPECT_EQ(statusReportText(report), "no station runs\n"
                                        "last beacon: 2026-12-14 00:00:00.000 UTC\n"
                                        "beacons today: 1\n"
                                        "forwarding queues: none\n");
    report.station = 4321;
    report.todayCount = 0;
    report.counts = {};
    // Each queue is a name, a waiting count, its oldest entry and its last answer. The last two
    // are printed only when non-empty.
    report.queues = {
        {"sids", 3, "", ""},
        {"influx", 0, "", ""},
        {"SatNOGS DB", 2, "2026-12-13T03:01:40.123Z", "HTTP 503 at 2026-12-13T03:05:00.000Z"}};
    EXPECT_EQ(statusReportText(report), "station runs, process 4321\n"
                                        "last beacon: none\n"
                                        "beacons today: 0\n"
                                        "forwarding queue sids: 3 waiting\n"
                                        "forwarding queue influx: 0 waiting\n"
                                        "forwarding queue SatNOGS DB: 2 waiting, oldest "
                                        "2026-12-13T03:01:40.123Z, last answer HTTP 503 at "
                                        "2026-12-13T03:05:00.000Z\n");
}

TEST(StationJsonLog, LinesCarryThePositionWhenConfIniNamesTheElements) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const fs::path root = folder.path().toStdString();
    const std::string elements =
        readFileBytes(std::string(KAVETRA_TEST_DATA) + "/orbit/kavetra.tle").value_or("");
    ASSERT_FALSE(elements.empty());
    // The elements are copied into the temporary folder because TLE_FILE is relative. The next
    // lines place conf.ini there, so the name resolves against the conf's folder.
    ASSERT_EQ(writeFileBytes(root / "kavetra.tle", elements), 0);
    Configuration configuration = parseConfiguration(
        "TLE_FILE = kavetra.tle\nLATITUDE = 49.01\nLONGITUDE = 8.41\nALTITUDE = 115\n", "conf.ini");
    configuration.file = (root / "conf.ini").string();

    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics(0);
    ReadingContext context{store, receiveTime, diagnostics};
    // One synthetic beacon decoded into `store` gives the record that the listener logs.
    ASSERT_EQ(decodeBeacon(synthetic::payload(0), context), DecodeStatus::Complete);
    // 2026-12-11 12:05:00.250 UTC, just after the set's epoch.
    const std::chrono::system_clock::time_point at{std::chrono::milliseconds(1796990700250)};
    for (const bool withElements : {true, false}) {
        SCOPED_TRACE(withElements ? "with TLE_FILE" : "without");
        const fs::path logs = root / (withElements ? "with" : "without");
        fs::create_directories(logs);
        // The two callbacks do nothing; only the written file is checked.
        JsonLogListener log(
            logs, [](const std::string&, const std::string&) {}, [](long long) {});
        if (withElements) {
            // Only the run with elements gets positions, so the other run must write lines without
            // "position".
            log.setPositions(configuredPositions(configuration));
        }
        // Record 1 is logged at `at`, and `commit` is called before the file is read.
        log.catchUp(store.recordAt(1), at);
        log.commit();
        const std::string text = readFileBytes(logs / dailyJsonLogName(at)).value_or("<missing>");
        // The whole file parses as one JSON value, so exactly one line was written.
        const nlohmann::json line = nlohmann::json::parse(text);
        ASSERT_EQ(line.contains("position"), withElements) << text;
        if (!withElements) {
            continue;
        }
        const orbit::Sgp4 model(*orbit::findElementSet(elements, 99871).set);
        const orbit::Observer station(49.01, 8.41, 115);
        // The expected position is computed separately from the same elements and place, at `at`
        // in seconds (1796990700250 ms = 1796990700.25 s).
        const orbit::SatellitePosition want =
            orbit::satellitePosition(model, 1796990700.25, &station);
        ASSERT_TRUE(want.ok());
        const nlohmann::json& p = line["position"];
        // Positions must agree within 1e-5 degrees; height, look angles and range within 1e-3.
        EXPECT_NEAR(p["lat"].get<double>(), want.subPoint.latitude, 1e-5);
        EXPECT_NEAR(p["lon"].get<double>(), want.subPoint.longitude, 1e-5);
        EXPECT_NEAR(p["height_km"].get<double>(), want.subPoint.height, 1e-3);
        EXPECT_NEAR(p["elevation"].get<double>(), want.look->elevation, 1e-3);
        EXPECT_NEAR(p["azimuth"].get<double>(), want.look->azimuth, 1e-3);
        EXPECT_NEAR(p["range_km"].get<double>(), want.look->range, 1e-3);
    }
}

// Several receivers: one line each through the status file into --status, in their order; a
// line break in a reason does not make a line of its own.
TEST(StationStatus, EachReceiverHasItsLine) {
    QTemporaryDir dir;
    const fs::path state = dir.path().toStdString();
    StationCounts counts;
    // The second source's reason contains a '\n', which the report must keep on one line.
    counts.sources = {"roof (10.0.0.5:8001): connected since 2026-12-13 05:07:10.001 UTC, 3 "
                      "beacons heard today, 0 reconnects",
                      "tnc (/dev/ttyUSB0): not connected (gone\naway), 1 beacon heard today, 2 "
                      "reconnects"};
    counts.connected = false;
    // These two fields feed the station's line about all its sources.
    counts.connectionSince = "2026-12-13 05:09:00.000 UTC";
    ASSERT_EQ(writeStatusFile(state, counts), "");
    StatusReport report = readStatusReport(state, std::chrono::system_clock::now());
    // A pid is set so that the report prints the source lines.
    report.station = 4321;
    const std::string text = statusReportText(report);
    // Each source line is prefixed with "source ", kept in the order of `sources`, and its '\n' is
    // replaced by a space.
    EXPECT_NE(text.find("source roof (10.0.0.5:8001): connected since 2026-12-13 05:07:10.001 "
                        "UTC, 3 beacons heard today, 0 reconnects\nsource tnc (/dev/ttyUSB0): not "
                        "connected (gone away), 1 beacon heard today, 2 reconnects\n"),
              std::string::npos)
        << text;
    // The station's own line speaks of all of them, not of one server.
    EXPECT_NE(text.find("KISS sources: not all connected since 2026-12-13 05:09:00.000 UTC\n"),
              std::string::npos)
        << text;
    // The report does not speak of a single server.
    EXPECT_EQ(text.find("KISS server"), std::string::npos) << text;
    // No station: nothing is said of its receivers.
    report.station.reset();
    // Once the pid is reset, no source line is printed at all.
    EXPECT_EQ(statusReportText(report).find("source "), std::string::npos);
}

} // namespace
} // namespace kavetra
