// The station seen from afar: its web server as Prometheus, scripts and operators meet it.
#include "support/PrometheusServer.h"
#include "support/StationWebRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <string>
#include <vector>

namespace kavetra {
namespace {

using stationtest::Process;
using stationtest::waitFor;
using stationtest::WebStation;

// The sample value of a metric line "name value" (or with labels) in a /metrics body.
std::optional<double> metricValue(const std::string& body, const std::string& series) {
    // The series is searched after a newline and followed by a space, so a longer name that starts
    // with the series name, or the name inside a "# HELP" line, never matches.
    const size_t at = body.find("\n" + series + " ");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // The offset +2 skips the newline and the space. stod then reads the number and ignores the
    // rest of the body. For example, "\nkavetra_kiss_connected 0\n…" yields 0.
    return std::stod(body.substr(at + series.size() + 2));
}

// Runs a program on `input`; its exit status, standard output and error.
struct ProgramRun {
    // code stays -1 when the program has not ended within 60 s, which a caller can tell apart from
    // any real exit status.
    int code = -1;
    std::string out;
    std::string err;
};
ProgramRun run(const QString& program, const QStringList& arguments,
               const std::string& input = {}) {
    // The input is written and the write channel closed, so the program sees end of input;
    // promtool reads the metrics body from standard input this way.
    Process process(program, arguments);
    process.process().write(input.data(), static_cast<qint64>(input.size()));
    process.process().closeWriteChannel();
    ProgramRun result;
    if (!process.waitForEnd(60000)) {
        return result;
    }
    result.code = process.exitCode();
    result.out = process.out().toStdString();
    result.err = process.err().toStdString();
    return result;
}

// The station's daily logs, ascending: what an operator gives kavetra-decode.
QStringList dailyLogs(const QString& folder) {
    // The files are filtered by the daily log pattern and sorted by name. The names begin with the
    // day, so name order is date order.
    QStringList logs;
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("*_kavetra.kss")}, QDir::Files, QDir::Name)) {
        logs << QDir(folder).filePath(name);
    }
    return logs;
}

TEST(StationWeb, PrometheusScrapesEveryBeaconAndPromtoolFindsNothingToSay) {
    // promtool is looked up on PATH, and the PrometheusServer program must exist too, or the test
    // is skipped.
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (prometheustest::PrometheusServer::program().isEmpty() || promtool.isEmpty()) {
        GTEST_SKIP() << "prometheus is not installed";
    }
    WebStation web(20, QStringLiteral("0.02"));
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    // The Prometheus server is given the station's HTTP port to scrape.
    prometheustest::PrometheusServer prometheus(web.httpPort);
    ASSERT_TRUE(web.station->waitForBeacons(web.count)) << web.station->err().toStdString();

    const auto metrics = web.get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    // This is the Content-Type of Prometheus' text exposition format 0.0.4.
    EXPECT_EQ(metrics->get_header_value("Content-Type"),
              "text/plain; version=0.0.4; charset=utf-8");
    const ProgramRun check =
        run(promtool, {QStringLiteral("check"), QStringLiteral("metrics")}, metrics->body);
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    // promtool must print nothing at all, not just exit with 0, so lint remarks also fail the
    // test.
    EXPECT_EQ(check.out + check.err, "") << metrics->body;
    EXPECT_EQ(metricValue(metrics->body, "kavetra_beacons_received_total"), web.count);
    // The replay has ended after its last frame by now.
    EXPECT_EQ(metricValue(metrics->body, "kavetra_kiss_connected"), 0);

    // up is 1 once Prometheus has scraped the station successfully.
    EXPECT_EQ(prometheus.waitForValue("up{job=\"kavetra\"}", 1), 1) << prometheus.output();
    EXPECT_EQ(prometheus.waitForValue("kavetra_beacons_received_total", web.count), web.count);
    // The newest beacon's time is what the station announced last, to the millisecond.
    const auto newest = prometheus.query("kavetra_last_beacon_timestamp_seconds");
    ASSERT_TRUE(newest.has_value());
    // A tolerance of 0.0005 s, half a millisecond, means Prometheus holds the station's own value
    // to the millisecond.
    EXPECT_NEAR(*newest, *metricValue(metrics->body, "kavetra_last_beacon_timestamp_seconds"),
                0.0005);
}

// typeStart is compared as a prefix of Content-Type, so a charset or version parameter after it is
// allowed.
struct AnswerCase {
    const char* method;
    const char* target;
    int status;
    const char* typeStart;
};

// Every answer, wanted or not, carries the safety headers and never a secret of conf.ini.
TEST(StationWeb, AnswersStatusesAndHeadersAndNoSecretInAnyOfThem) {
    // Both secrets are placed in conf.ini and then looked for in every answer body below.
    const std::string token = "s3cr3t-t0ken";
    const std::string password = "hunter2pw";
    // The callsign carries markup, and the Influx URL carries the password in its user part.
    WebStation web(5, QStringLiteral("0.02"),
                   "CALLSIGN = <script>alert(1)</script>\r\n"
                   "INFLUX_URL = http://station:" +
                       password +
                       "@127.0.0.1:9/write?db=k\r\n"
                       "INFLUX_TOKEN = " +
                       token +
                       "\r\n"
                       "SIDS_URL = http://127.0.0.1:9/api/telemetry/\r\n");
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    ASSERT_TRUE(web.station->waitForBeacons(web.count)) << web.station->err().toStdString();

    // Traversal attempts, raw or percent-encoded, get 404. An absolute-form target gets 400.
    // Methods other than GET and HEAD get 405. A seconds field of 61, an unknown format or
    // channel, and a repeated since all get 400.
    const AnswerCase cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8"},
        {"GET", "/status.js", 200, "text/javascript"},
        {"GET", "/dygraph.min.js", 200, "text/javascript"},
        {"GET", "/metrics", 200, "text/plain; version=0.0.4"},
        {"HEAD", "/metrics", 200, "text/plain; version=0.0.4"},
        {"GET", "/healthz", 200, "application/json"},
        {"GET", "/api/status", 200, "application/json"},
        {"GET", "/api/series?channel=eps_boot_count&range=7d", 200, "application/json"},
        {"GET", "/api/series?channel=no_such_channel", 400, "text/plain"},
        {"GET", "/api/series?channel=eps_boot_count&range=1y", 400, "text/plain"},
        {"GET", "/api/records?since=2020-12-18&until=2020-12-19T00:00", 200, "application/jsonl"},
        {"GET", "/api/records?format=csv", 200, "text/csv"},
        {"GET", "/api/records?since=yesterday", 400, "text/plain"},
        {"GET", "/api/records?until=2026-13-01", 400, "text/plain"},
        {"GET", "/api/records?format=xml", 400, "text/plain"},
        {"GET", "/api/records?until=2020-12-19T16:00:05&format=csv&rx=1", 200, "text/csv"},
        {"GET", "/api/records?format=csv&rx=yes", 400, "text/plain"},
        {"GET", "/api/records?until=2020-12-19T16:00:61", 400, "text/plain"},
        {"GET", "/api/records?since=2026-01-01&since=2026-02-01", 400, "text/plain"},
        {"POST", "/metrics", 405, "text/plain"},
        {"PUT", "/", 405, "text/plain"},
        {"DELETE", "/api/status", 405, "text/plain"},
        {"OPTIONS", "/", 405, "text/plain"},
        {"GET", "/nothing", 404, "text/plain"},
        {"GET", "/../../etc/passwd", 404, "text/plain"},
        {"GET", "/%2e%2e/%2e%2e/etc/passwd", 404, "text/plain"},
        {"GET", "/status.js/../../conf.ini", 404, "text/plain"},
        {"GET", "http://127.0.0.1/metrics", 400, "text/plain"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        // A fresh client is made for each case, with a 30 s read timeout for slower answers.
        httplib::Client client("127.0.0.1", web.httpPort);
        client.set_read_timeout(30);
        // The request is built by hand so that each method, HEAD and OPTIONS included, goes out
        // through the same send call.
        httplib::Request request;
        request.method = c.method;
        request.path = c.target;
        const auto answer = client.send(request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << answer->body;
        EXPECT_TRUE(answer->get_header_value("Content-Type").starts_with(c.typeStart))
            << answer->get_header_value("Content-Type");
        // These headers are checked on every status, including 404, 405 and 400.
        EXPECT_EQ(answer->get_header_value("Content-Security-Policy"), "default-src 'self'");
        EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer->body.find(token), std::string::npos);
        EXPECT_EQ(answer->body.find(password), std::string::npos);
        // A HEAD answer carries the GET answer's headers with an empty body.
        if (std::string(c.method) == "HEAD") {
            EXPECT_TRUE(answer->body.empty());
        }
    }
    // The callsign is data: in JSON as text, and the page never builds markup from it.
    const auto status = web.get("/api/status");
    ASSERT_TRUE(status);
    // The callsign comes back as the exact text given, not escaped or stripped.
    EXPECT_EQ(nlohmann::json::parse(status->body)["station"]["callsign"],
              "<script>alert(1)</script>");
}

TEST(StationWeb, HealthStatusAndTheStatusCommandTellTheConnectionAndSinceWhen) {
    // 8 s of beacons: the checks run while the replay is connected.
    WebStation web(80, QStringLiteral("0.1"));
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    // Only three beacons are awaited, so the checks run while the replay is still sending.
    ASSERT_TRUE(web.station->waitForBeacons(3)) << web.station->err().toStdString();

    nlohmann::json status;
    // The status is polled until it counts three beacons; an answer that is missing leaves status
    // as null and the poll goes on.
    ASSERT_TRUE(waitFor([&] {
        const auto answer = web.get("/api/status");
        status = answer ? nlohmann::json::parse(answer->body) : nlohmann::json();
        return status.is_object() && status["beaconsReceived"] >= 3;
    })) << status.dump();
    EXPECT_TRUE(status["connection"]["connected"].get<bool>());
    EXPECT_EQ(status["connection"]["server"],
              "127.0.0.1:" + std::to_string(web.replay->waitUntilListening()));
    const std::string since = status["connection"]["since"].get<std::string>();
    // The last perDay entry is today, and the list holds 14 days.
    EXPECT_EQ(status["beaconsToday"], status["perDay"].back()["count"]);
    EXPECT_EQ(status["perDay"].size(), 14u);
    EXPECT_EQ(status["record"]["number"], status["beaconsReceived"]);
    EXPECT_EQ(status["record"]["channels"].size(), 35u);
    EXPECT_EQ(status["log"]["writing"], true);

    const auto health = web.get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200) << health->body;
    const nlohmann::json checks = nlohmann::json::parse(health->body);
    EXPECT_EQ(checks["status"], "ok");
    EXPECT_EQ(checks["checks"]["kiss"]["connected"], true);

    // --status says it too, with the same moment (as the status file's text).
    QString text;
    // --status reads the state directory, so it is asked repeatedly until the file shows the
    // connection.
    ASSERT_TRUE(waitFor([&] {
        Process asked(
            QStringLiteral(KAVETRA_STATION_PATH),
            {QStringLiteral("--status"), QStringLiteral("--state-dir"), web.folders.state});
        asked.waitForEnd();
        text = asked.out();
        return text.contains(QStringLiteral("KISS server: connected since "));
    })) << text.toStdString();
    // The ISO time "YYYY-MM-DDTHH:MM:SS.mmmZ" is turned into "YYYY-MM-DD HH:MM:SS.mmm UTC": 10
    // characters of date, then 12 of time starting after the 'T'.
    const std::string shownSince = since.substr(0, 10) + " " + since.substr(11, 12) + " UTC";
    EXPECT_TRUE(text.contains(QString::fromStdString(shownSince))) << text.toStdString() << since;

    // The replay ends after its last frame: the station shows the loss.
    ASSERT_TRUE(web.replay->waitForEnd());
    // Losing the KISS connection keeps /healthz at 200 and only flips kiss.connected to false.
    ASSERT_TRUE(waitFor([&] {
        const auto answer = web.get("/healthz");
        return answer && answer->status == 200 &&
               nlohmann::json::parse(answer->body)["checks"]["kiss"]["connected"] == false;
    }));
}

// An address that cannot be had is said once, with the reason; the station runs on without
// its page (reception never depends on it) and tries the address again.
TEST(StationWeb, AnAddressInUseIsSaidOnceAndTheStationRunsOn) {
    // Holding a port on localhost makes HTTP_LISTEN on the same port fail in the station.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    stationtest::StationFolders folders;
    folders.writeConf(stationtest::freeTcpPort(),
                      "HTTP_LISTEN = 127.0.0.1:" + std::to_string(taken.serverPort()) + "\r\n");
    stationtest::StationProcess station(folders);
    const QString said =
        QStringLiteral("kavetra-station: no status page: cannot listen on 127.0.0.1:%1")
            .arg(taken.serverPort());
    ASSERT_TRUE(station.waitForText(said)) << station.err().toStdString();
    // Two retries later: still running, said once.
    EXPECT_FALSE(station.waitForEnd(11000));
    // The message must appear exactly once on standard error despite the retries.
    EXPECT_EQ(station.errLinesWith(said), 1) << station.err().toStdString();
    station.signal(SIGTERM);
    ASSERT_TRUE(station.waitForEnd());
    // SIGTERM ends the station with exit code 0.
    EXPECT_EQ(station.exitCode(), 0);

    // Nothing listens unless asked: without HTTP_LISTEN the same station runs.
    stationtest::StationFolders quiet;
    // This conf has no HTTP_LISTEN line.
    quiet.writeConf(stationtest::freeTcpPort());
    stationtest::StationProcess running(quiet);
    ASSERT_TRUE(running.waitForText(QStringLiteral("started")));
    EXPECT_FALSE(running.err().contains(QStringLiteral("status page")));
    EXPECT_TRUE(running.running());
}

// A log folder that cannot be written: the beacons wait, and /healthz and /metrics say so.
TEST(StationWeb, AFailingLogFolderMakesHealthFailWithTheReason) {
    // A file put where the logs folder belongs makes every log write fail with "Not a directory".
    WebStation web(3, QStringLiteral("0.05"), {}, [](stationtest::StationFolders& folders) {
        stationtest::writeText(folders.logs, "a file where the folder belongs");
    });
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    ASSERT_TRUE(web.station->waitForText(QStringLiteral("waits for the log"), web.count))
        << web.station->err().toStdString();
    nlohmann::json health;
    int status = 0;
    // /healthz is polled until it answers 503 with all the beacons counted as waiting.
    ASSERT_TRUE(waitFor([&] {
        const auto answer = web.get("/healthz");
        status = answer ? answer->status : 0;
        health = answer ? nlohmann::json::parse(answer->body) : nlohmann::json();
        return status == 503 && health["checks"]["log"]["waiting"] == web.count;
    })) << health.dump();
    EXPECT_EQ(health["status"], "failing");
    EXPECT_EQ(health["checks"]["log"]["ok"], false);
    // The one reason carries the system's error text.
    ASSERT_EQ(health["reasons"].size(), 1u);
    EXPECT_NE(health["reasons"][0].get<std::string>().find("Not a directory"), std::string::npos)
        << health.dump();
    const auto metrics = web.get("/metrics");
    ASSERT_TRUE(metrics);
    // /metrics reports the same number of waiting beacons.
    EXPECT_EQ(metricValue(metrics->body, "kavetra_beacons_waiting_for_log"), web.count);
}

// /api/records is kavetra-decode --all --since --until over the daily logs: the same bytes.
TEST(StationWeb, RecordsAreWhatKavetraDecodeMakesOfTheLogs) {
    WebStation web(30, QStringLiteral("0.01"));
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    ASSERT_TRUE(web.station->waitForBeacons(web.count)) << web.station->err().toStdString();
    // The station stamps the beacons as it receives them: today (or, a second past
    // midnight, yesterday and today).
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString yesterday = now.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    const QString tomorrow = now.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    const std::string since = yesterday.toStdString();
    const std::string until = tomorrow.toStdString();
    // Each query is paired with the kavetra-decode options meant to give the same bytes. The case
    // with an until long past and the case with since set to tomorrow match no beacon, so both
    // sides must be equally empty.
    const struct {
        std::string query;
        QStringList options;
    } cases[] = {
        {"format=jsonl", {QStringLiteral("--json")}},
        {"since=" + since + "&until=" + until,
         {QStringLiteral("--json"), QStringLiteral("--since"), yesterday, QStringLiteral("--until"),
          tomorrow}},
        {"since=" + since + "T00:00&format=csv",
         {QStringLiteral("--csv"), QStringLiteral("--since"),
          yesterday + QStringLiteral("T00:00")}},
        {"until=2000-01-01&format=csv",
         {QStringLiteral("--csv"), QStringLiteral("--until"), QStringLiteral("2000-01-01")}},
        // Seconds, as kavetra-decode takes them, and the receive-time column.
        {"since=" + since + "T16:00:05&format=csv&rx=1",
         {QStringLiteral("--csv"), QStringLiteral("--rx-column"), QStringLiteral("--since"),
          yesterday + QStringLiteral("T16:00:05")}},
        {"since=" + until + "&format=jsonl",
         {QStringLiteral("--json"), QStringLiteral("--since"), tomorrow}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The same output file is rewritten by each case's decode run.
        const QString out = web.folders.dir.filePath(QStringLiteral("decoded"));
        QStringList arguments{QStringLiteral("--all"), QStringLiteral("--quiet")};
        arguments << c.options;
        // The output path goes right after the first option (--json or --csv) as its argument. For
        // example, "--all --quiet --csv --since X" becomes "--all --quiet --csv OUT --since X".
        arguments.insert(arguments.indexOf(c.options.first()) + 1, out);
        arguments << dailyLogs(web.folders.logs);
        const ProgramRun decode = run(QStringLiteral(KAVETRA_DECODE_PATH), arguments);
        ASSERT_EQ(decode.code, 0) << decode.err;
        const auto answer = web.get("/api/records?" + c.query);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        // The web answer must equal the decoded file byte for byte.
        EXPECT_EQ(answer->body, stationtest::fileBytes(out));
    }
}

} // namespace
} // namespace kavetra
