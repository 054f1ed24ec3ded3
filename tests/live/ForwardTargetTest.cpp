/*
 * Drives a ForwardService against a local HttpPeer whose handler picks, by request number, an
 * answer, a dropped connection or a hang, and checks what arrives, what lands in rejected.jsonl
 * and what the log says. The fixture keeps one temporary folder per test, so services started one
 * after another share one state directory and its queue, which is how restarts are tested.
 * startService connects the log before start(), and take() queues frames one second apart and then
 * requires syncAndSend to succeed. The form helpers decode posted bodies so fields can be checked
 * by name and in order.
 */
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/IsoTimestamp.h"
#include "live/ForwardService.h"
#include "support/ForwardTestPeer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <fstream>
#include <functional>

namespace kavetra {
namespace {

using namespace std::chrono_literals;
using test::HttpPeer;
using test::waitFor;

// Beacon i is received at this time plus i seconds; the tests derive their expected timestamps the
// same way.
const std::chrono::system_clock::time_point firstReceive{1797130900123ms};

std::string frame(int index) {
    return "\x01\x02" + synthetic::payload(index);
}

// Short delays so that an outage of many tries takes seconds, not minutes.
ForwardOptions quickOptions() {
    ForwardOptions options;
    // Long enough for a loopback answer, short enough that hung requests time out within the
    // tests' waits.
    options.timeout = 1500ms;
    options.schedule.initial = 20ms;
    // Doubling from 20 ms, the delays stop at 160 ms: 20, 40, 80, 160, 160 and so on.
    options.schedule.maximum = 160ms;
    return options;
}

Configuration satnogsConfiguration(const QString& url) {
    Configuration configuration;
    configuration.sidsUrl = url.toStdString();
    configuration.callsign = "DL0ABC";
    configuration.latitude = 49.731449;
    configuration.longitude = -8.955644;
    return configuration;
}

class ForwardTargetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    std::filesystem::path state() const {
        return std::filesystem::path(m_folder.path().toStdString()) / "state";
    }

    std::unique_ptr<ForwardService> startService(const Configuration& configuration,
                                                 ForwardOptions options = quickOptions()) {
        auto service = std::make_unique<ForwardService>(configuration, state(), options);
        // Connected before start() so that lines logged while starting, such as the backlog left
        // from before a restart, are caught.
        QObject::connect(service.get(), &ForwardService::logLine,
                         [this](const QString& line) { m_log << line; });
        service->start();
        return service;
    }

    void take(ForwardService& service, int from, int to) {
        for (int i = from; i < to; ++i) {
            service.take(frame(i), firstReceive + i * 1000ms);
        }
        ASSERT_TRUE(service.syncAndSend());
    }

    // Counts log lines that contain the text anywhere, not whole-line matches.
    int logCount(const QString& part) const { return static_cast<int>(m_log.filter(part).size()); }

    std::vector<nlohmann::json> rejectedLines() const {
        std::vector<nlohmann::json> lines;
        // A missing file reads as no lines; each line must parse as JSON or the parse throws and
        // the test fails.
        std::ifstream in(state() / "rejected.jsonl");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }

    // The fields of an application/x-www-form-urlencoded body, decoded, in order.
    static std::vector<std::pair<std::string, std::string>> formOf(const QByteArray& body) {
        std::vector<std::pair<std::string, std::string>> fields;
        for (QByteArray pair : body.split('&')) {
            // Plus becomes space before percent decoding, so an encoded plus (%2B) still decodes
            // to a plus.
            pair.replace('+', ' ');
            const qsizetype equals = pair.indexOf('=');
            fields.emplace_back(
                QByteArray::fromPercentEncoding(pair.left(equals)).toStdString(),
                QByteArray::fromPercentEncoding(pair.mid(equals + 1)).toStdString());
        }
        return fields;
    }
    static std::string fieldOf(const HttpPeer::Request& request, const std::string& name) {
        for (const auto& [key, value] : formOf(request.body)) {
            if (key == name) {
                return value;
            }
        }
        // A marker that no expected value equals, so a missing field fails the comparison visibly;
        // with duplicate names the first wins.
        return "<missing>";
    }
    static std::string frameOf(const HttpPeer::Request& request) {
        return fieldOf(request, "frame");
    }

    QTemporaryDir m_folder;
    QStringList m_log;
};

// The whole life of one target: an answer, an outage of every kind, a beacon the target refuses,
// and the end of the outage. Every beacon arrives once, in order, except the refused one, which
// is in rejected.jsonl; the outage is told once, and its end once.
TEST_F(ForwardTargetTest, EveryBeaconArrivesOnceInOrderThroughAnOutage) {
    // Requests 1 to 3 succeed, 4 to 8 get HTTP 500, 9 to 11 are dropped, 12 and 13 hang until the
    // 1500 ms timeout, 14 is refused with 400, and every later one succeeds. Each accepted post
    // carries one frame, so the retries of the beacon at the head of the queue take it through
    // every kind of failure.
    HttpPeer peer([](int n, const HttpPeer::Request&) -> HttpPeer::Action {
        if (n <= 3) {
            return {};
        }
        if (n <= 8) {
            // Retry-After is honoured: 0 s sends again at once.
            return HttpPeer::answer(500, "busy", n == 6 ? "0" : "");
        }
        if (n <= 11) {
            return HttpPeer::drop();
        }
        if (n <= 13) {
            return HttpPeer::hang();
        }
        if (n == 14) {
            return HttpPeer::answer(400, "{\"frame\":[\"bad frame\"]}");
        }
        return {};
    });
    auto service = startService(satnogsConfiguration(peer.url("/api/telemetry/")));
    ASSERT_TRUE(service->enabled());
    take(*service, 0, 6);
    // Position 2 means the text begins with one digit and a space, a count below ten.
    EXPECT_EQ(service->waitingText().toStdString().find("beacons waiting for SatNOGS DB"), 2u)
        << service->waitingText().toStdString();
    // More beacons come in while the target is down.
    ASSERT_TRUE(waitFor([&] { return peer.requests().size() >= 6; }));
    take(*service, 6, 12);
    // The queue can drain only after request 14 refuses one beacon and the later requests succeed.
    ASSERT_TRUE(waitFor([&] { return service->targets()[0]->queue().empty(); }));
    EXPECT_EQ(service->waitingText(), "");

    std::vector<std::string> arrived;
    for (const HttpPeer::Request& request : peer.accepted()) {
        arrived.push_back(frameOf(request));
    }
    const std::vector<nlohmann::json> rejected = rejectedLines();
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0]["status"], 400);
    EXPECT_EQ(rejected[0]["body"], "{\"frame\":[\"bad frame\"]}");
    // Rather than hard-coding which beacon was refused, the expectation drops the one
    // rejected.jsonl names, checking its receive time on the way; the other eleven must arrive in
    // order.
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        // Frames are compared as upper-case hex, the form used both in the posts and in
        // rejected.jsonl.
        const std::string hex = QByteArray::fromStdString(frame(i)).toHex().toUpper().toStdString();
        if (hex == rejected[0]["frame"]) {
            EXPECT_EQ(rejected[0]["received"], isoTimestamp(1797130900123 + i * 1000));
            continue;
        }
        expected.push_back(hex);
    }
    EXPECT_EQ(expected.size(), 11u);
    EXPECT_EQ(arrived, expected);

    // The server answered: it is told so, not that it cannot be reached.
    EXPECT_EQ(logCount("SatNOGS DB answered HTTP 500; "), 1) << m_log.join('\n').toStdString();
    EXPECT_EQ(logCount("waiting, trying again"), 1) << m_log.join('\n').toStdString();
    // The drops and hangs that follow belong to the same outage, so they add no "cannot be
    // reached" line.
    EXPECT_EQ(logCount("cannot be reached"), 0) << m_log.join('\n').toStdString();
    EXPECT_EQ(logCount("SatNOGS DB rejected the beacon received"), 1);
    const QStringList ends = m_log.filter("SatNOGS DB reachable again, ");
    ASSERT_EQ(ends.size(), 1) << m_log.join('\n').toStdString();
    // Everything after the refused beacon: the rest of the backlog.
    EXPECT_TRUE(ends[0].endsWith(" beacons delivered")) << ends[0].toStdString();
    // Twelve taken minus the one refused.
    EXPECT_EQ(service->targets()[0]->deliveredCount(), 11u);

    // Each post is a form with exactly the telemetry API's fields.
    const HttpPeer::Request first = peer.accepted().front();
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/api/telemetry/");
    EXPECT_EQ(first.headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(first.headers.count("authorization"), 0u);
    std::string names;
    for (const auto& field : formOf(first.body)) {
        names += field.first + ",";
    }
    EXPECT_EQ(names, "noradID,source,timestamp,frame,locator,longitude,latitude,version,");
    // The first beacon's receive time in ISO form, with milliseconds and a Z suffix.
    EXPECT_EQ(fieldOf(first, "timestamp"), "2026-12-13T03:01:40.123Z");
    EXPECT_EQ(fieldOf(first, "source"), "DL0ABC");
    EXPECT_EQ(fieldOf(first, "locator"), "longLat");
    // A negative longitude is written unsigned with a W suffix and five decimals; the latitude
    // likewise takes N.
    EXPECT_EQ(fieldOf(first, "longitude"), "8.95564W");
    EXPECT_EQ(fieldOf(first, "latitude"), "49.73145N");
    EXPECT_EQ(fieldOf(first, "noradID"), "99871");
    // rfind at position 0 is a starts-with test; the version after the prefix is not pinned.
    EXPECT_EQ(fieldOf(first, "version").rfind("kavetra ", 0), 0u);
    peer.releaseHanging();
}

// A Retry-After far beyond the ceiling of the doubling delays (here 160 ms) waits no longer than
// that ceiling: the next healthy answer comes within moments, not years.
TEST_F(ForwardTargetTest, ARetryAfterBeyondTheCeilingWaitsOnlyUpToIt) {
    // Both Retry-After forms are tried: a huge delta in seconds and an HTTP date far ahead.
    for (const QByteArray& retryAfter :
         {QByteArrayLiteral("99999999"), QByteArrayLiteral("Fri, 31 Dec 2055 23:59:59 GMT")}) {
        SCOPED_TRACE(retryAfter.toStdString());
        HttpPeer peer([&retryAfter](int n, const HttpPeer::Request&) -> HttpPeer::Action {
            // Only the first request is told to wait; every later one gets 201.
            return n == 1 ? HttpPeer::answer(503, "busy", retryAfter) : HttpPeer::answer(201);
        });
        auto service = startService(satnogsConfiguration(peer.url("/t/")));
        take(*service, 0, 3);
        // 30 s is far below either Retry-After, so draining in time shows the wait was capped.
        EXPECT_TRUE(waitFor([&] { return service->targets()[0]->queue().empty(); }, 30000))
            << peer.requests().size() << " requests";
        // The first beacon, refused with 503, is retried rather than dropped, so all three are
        // accepted.
        EXPECT_EQ(peer.accepted().size(), 3u);
    }
}

// Answers far longer than anything kept: a 2xx still delivers, a 4xx keeps the start of its
// body in rejected.jsonl, and the rest of neither is fetched.
TEST_F(ForwardTargetTest, OnlyTheStartOfALongAnswerIsRead) {
    // 8 MiB, far above the 65536 bytes kept in rejected.jsonl.
    const QByteArray longBody = QByteArray(8 * 1024 * 1024, 'y');
    HttpPeer peer([&longBody](int n, const HttpPeer::Request&) {
        // The second request is refused; the first and third are delivered despite their long
        // bodies.
        return HttpPeer::answer(n == 2 ? 400 : 201, longBody);
    });
    auto service = startService(satnogsConfiguration(peer.url("/t/")));
    take(*service, 0, 3);
    ASSERT_TRUE(waitFor([&] { return service->targets()[0]->queue().empty(); }));
    // Exactly three requests: a long 2xx body is not mistaken for a failure and sent again.
    EXPECT_EQ(peer.requests().size(), 3u);
    EXPECT_EQ(service->targets()[0]->deliveredCount(), 2u);
    const std::vector<nlohmann::json> rejected = rejectedLines();
    ASSERT_EQ(rejected.size(), 1u);
    // The stored body is cut to its first 65536 bytes.
    EXPECT_EQ(rejected[0]["body"].get<std::string>(), std::string(65536, 'y'));
}

TEST_F(ForwardTargetTest, WaitingBeaconsAreDeliveredAfterARestart) {
    // Read by the handler on every request, so setting it between the two services turns the peer
    // from 503 to 201.
    bool up = false;
    HttpPeer peer([&up](int, const HttpPeer::Request&) -> HttpPeer::Action {
        return HttpPeer::answer(up ? 201 : 503);
    });
    const Configuration configuration = satnogsConfiguration(peer.url("/t/"));
    {
        auto service = startService(configuration);
        take(*service, 0, 4);
        // Two requests ensure at least one 503 came back, so the status line has a last answer to
        // show.
        ASSERT_TRUE(waitFor([&] { return peer.requests().size() >= 2; }));
        // Nothing was delivered: all four beacons are still queued when the service is destroyed
        // at the end of this block.
        EXPECT_EQ(service->targets()[0]->queue().size(), 4u);
        EXPECT_TRUE(service->statusLines()[0].startsWith("SatNOGS DB: 4 beacons waiting, oldest "
                                                         "2026-12-13T03:01:40.123Z, last answer "
                                                         "HTTP 503 at "))
            << service->statusLines()[0].toStdString();
    }
    up = true;
    // Same configuration and state folder, so the queue written by the first service is read back.
    auto service = startService(configuration);
    EXPECT_EQ(logCount("SatNOGS DB: 4 beacons from before still to deliver"), 1);
    ASSERT_TRUE(waitFor([&] { return service->targets()[0]->queue().empty(); }));
    ASSERT_EQ(peer.accepted().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The backlog is delivered in its original order.
        EXPECT_EQ(frameOf(peer.accepted()[static_cast<size_t>(i)]),
                  QByteArray::fromStdString(frame(i)).toHex().toUpper().toStdString());
    }
}

TEST_F(ForwardTargetTest, ARepeatedFrameIsForwardedOnce) {
    // An empty Action accepts every post.
    HttpPeer peer([](int, const HttpPeer::Request&) { return HttpPeer::Action{}; });
    auto service = startService(satnogsConfiguration(peer.url("/t/")));
    // take returns false for a frame already forwarded within the last 10 minutes.
    EXPECT_TRUE(service->take(frame(0), firstReceive));
    EXPECT_FALSE(service->take(frame(0), firstReceive + 50ms)); // a second TNC
    EXPECT_TRUE(service->take(frame(1), firstReceive + 100ms));
    EXPECT_FALSE(service->take(frame(0), firstReceive + 9min)); // an echo
    // Twenty minutes after the first copy the window has passed, so the same frame is forwarded
    // again: three accepted in all.
    EXPECT_TRUE(service->take(frame(0), firstReceive + 20min));
    ASSERT_TRUE(service->syncAndSend());
    ASSERT_TRUE(waitFor([&] { return service->targets()[0]->queue().empty(); }));
    EXPECT_EQ(peer.accepted().size(), 3u);
    // One line for each held-back repeat, the second copy at +50 ms and the echo at +9 min; the
    // time told is the repeat's own, so .123 becomes .173.
    EXPECT_EQ(logCount("repeats one of the last 10 minutes; forwarded once"), 2);
    // In the words and the time form of the station's own beacon lines.
    EXPECT_EQ(logCount("the beacon received 2026-12-13 03:01:40.173 UTC repeats one of the last "
                       "10 minutes; forwarded once"),
              1)
        << m_log.join('\n').toStdString();
}

// A run of repeats (a repeater, a log played again) is told once, and its count when a new
// beacon ends it or the service stops.
TEST_F(ForwardTargetTest, ARunOfRepeatsIsToldOnceWithItsCount) {
    HttpPeer peer([](int, const HttpPeer::Request&) { return HttpPeer::Action{}; });
    auto service = startService(satnogsConfiguration(peer.url("/t/")));
    EXPECT_TRUE(service->take(frame(0), firstReceive));
    EXPECT_TRUE(service->take(frame(1), firstReceive + 1s));
    // Frames 0, 1, 0, 1, 0: five repeats in a row, each within the window.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(service->take(frame(i % 2), firstReceive + 2s + i * 1s));
    }
    // Only the first repeat of the run is logged.
    EXPECT_EQ(logCount("repeats one of the last 10 minutes; forwarded once"), 1);
    EXPECT_EQ(logCount("held back"), 0) << "told before the run ends";
    // A new frame ends the run, which then reports how many were held back.
    EXPECT_TRUE(service->take(frame(2), firstReceive + 10s));
    EXPECT_EQ(logCount("5 repeated beacons in a row were held back; each had been forwarded once"),
              1)
        << m_log.join('\n').toStdString();
    // A second run, ended by the stop.
    EXPECT_FALSE(service->take(frame(2), firstReceive + 11s));
    EXPECT_FALSE(service->take(frame(2), firstReceive + 12s));
    // The second run's first repeat gets its own line.
    EXPECT_EQ(logCount("repeats one of the last 10 minutes; forwarded once"), 2);
    // Stopping ends the open run, which then reports its count of two.
    service->stop();
    EXPECT_EQ(logCount("2 repeated beacons in a row were held back"), 1)
        << m_log.join('\n').toStdString();
}

// The SatNOGS DB fields that conf.ini lacks are named, and only those.
TEST_F(ForwardTargetTest, TheMissingStationFieldsAreNamed) {
    HttpPeer peer([](int, const HttpPeer::Request&) { return HttpPeer::Action{}; });
    // Each case changes a complete configuration and names the one line it must produce, or none.
    const struct {
        const char* name;
        std::function<void(Configuration&)> change;
        const char* told;
    } cases[] = {
        {"all set", [](Configuration&) {}, nullptr},
        {"no position",
         [](Configuration& c) {
             c.latitude.reset();
             c.longitude.reset();
         },
         "SatNOGS DB: LATITUDE and LONGITUDE belong in conf.ini beside SIDS_URL; posting "
         "without them"},
        {"no callsign", [](Configuration& c) { c.callsign.clear(); },
         "SatNOGS DB: CALLSIGN belongs in conf.ini beside SIDS_URL; posting without it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log and a fresh service for each case; the previous service ends with its loop
        // iteration.
        m_log.clear();
        Configuration configuration = satnogsConfiguration(peer.url("/t/"));
        c.change(configuration);
        auto service = startService(configuration);
        // Counts every missing-field line, so a case that names more than its own fields fails.
        EXPECT_EQ(logCount("beside SIDS_URL"), c.told == nullptr ? 0 : 1);
        if (c.told != nullptr) {
            EXPECT_EQ(logCount(c.told), 1) << m_log.join('\n').toStdString();
        }
    }
}

TEST_F(ForwardTargetTest, InfluxBatchesCarryTheTokenAndASplitBatchFindsTheBadPoint) {
    // The second point of the first batch is refused (as InfluxDB does for a field-type clash);
    // the others must all arrive.
    HttpPeer peer([](int, const HttpPeer::Request& request) -> HttpPeer::Action {
        // Matches beacon 1's millisecond time at the start of its nanosecond time; the leading
        // space keeps it from matching inside another number.
        const bool holdsBad = request.body.contains(" 1797130901123");
        return HttpPeer::answer(holdsBad ? 400 : 204,
                                holdsBad ? "{\"error\":\"field type conflict\"}" : "");
    });
    Configuration configuration;
    // A precision the address names is replaced: the points are timed in nanoseconds.
    configuration.influxUrl = peer.url("/write?db=kavetra&precision=ms").toStdString();
    configuration.influxToken = "s3cret-token";
    // A space in the station tag must come out escaped with a backslash in the line protocol.
    configuration.callsign = "DL0 ABC";
    ForwardOptions options = quickOptions();
    // Ten points in batches of four: 0 to 3 is refused and split into singles, then 4 to 7 and 8
    // to 9 go as batches.
    options.maxBatch = 4;
    auto service = startService(configuration, options);
    take(*service, 0, 10);
    ASSERT_TRUE(waitFor([&] { return service->targets()[0]->queue().empty(); }));

    std::vector<std::string> timestamps;
    for (const HttpPeer::Request& request : peer.accepted()) {
        EXPECT_EQ(request.path, "/write?db=kavetra&precision=ns");
        EXPECT_EQ(request.headers.at("authorization"), "Token s3cret-token");
        for (const QByteArray& line : request.body.split('\n')) {
            // Bodies end with a newline, so splitting leaves an empty last piece, which is
            // skipped.
            if (!line.isEmpty()) {
                EXPECT_TRUE(line.startsWith("kavetra,station=DL0\\ ABC com_boot_count="));
                // Nanoseconds; the milliseconds are the receive time.
                timestamps.push_back(
                    std::to_string(line.mid(line.lastIndexOf(' ') + 1).toLongLong() / 1'000'000));
            }
        }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        // Beacon 1 is the refused point.
        if (i != 1) {
            expected.push_back(std::to_string(1797130900123 + i * 1000));
        }
    }
    // Each nanosecond time divided by a million gives back the receive time in milliseconds;
    // beacon 1 is missing and the other nine keep their order.
    EXPECT_EQ(timestamps, expected);
    EXPECT_EQ(rejectedLines().size(), 1u);
    // Batches of four, one split into singles, and batches again after it.
    EXPECT_EQ(peer.requests().front().body.count('\n'), 4);
    // The first request carried a full batch of four lines and the last only beacons 8 and 9, each
    // line ending in a newline.
    EXPECT_EQ(peer.requests().back().body.count('\n'), 2);
    // The token is never part of what the operator sees.
    EXPECT_FALSE(m_log.join('\n').contains("s3cret")) << m_log.join('\n').toStdString();
    for (const QString& line : service->statusLines()) {
        EXPECT_FALSE(line.contains("s3cret"));
    }
}

TEST_F(ForwardTargetTest, HttpsWithTheCertificateAuthorityOfTlsCaFileOnly) {
    const auto [certificate, key] = test::selfSignedCertificate(m_folder.path());
    if (certificate.isNull()) {
        GTEST_SKIP() << "the openssl tool could not make a certificate";
    }
    HttpPeer peer([](int, const HttpPeer::Request&) { return HttpPeer::Action{}; }, certificate,
                  key);
    Configuration configuration = satnogsConfiguration(peer.url("/api/telemetry/", true));
    {
        // Without the authority the peer is not trusted: nothing is sent, the beacon waits.
        auto service = startService(configuration);
        take(*service, 0, 1);
        // With no trusted authority the handshake fails before any request is made, so the peer
        // records none.
        ASSERT_TRUE(waitFor([&] { return service->targets()[0]->inOutage(); }));
        EXPECT_TRUE(peer.requests().empty());
        EXPECT_EQ(service->targets()[0]->queue().size(), 1u);
        EXPECT_EQ(logCount("SatNOGS DB cannot be reached (TLS handshake failed"), 1)
            << m_log.join('\n').toStdString();
    }
    // Trusting the peer's own self-signed certificate as the authority lets the handshake succeed.
    configuration.tlsCaFile = (m_folder.path() + "/peer-cert.pem").toStdString();
    auto service = startService(configuration);
    // Beacon 1 joins beacon 0, which is still queued in the shared state folder from the failed
    // run.
    take(*service, 1, 2);
    ASSERT_TRUE(waitFor([&] { return service->targets()[0]->queue().empty(); }));
    ASSERT_EQ(peer.accepted().size(), 2u);
    // The older beacon goes first.
    EXPECT_EQ(frameOf(peer.accepted()[0]),
              QByteArray::fromStdString(frame(0)).toHex().toUpper().toStdString());
}

TEST_F(ForwardTargetTest, NothingConfiguredIsNoForwarding) {
    auto service = startService(Configuration{});
    EXPECT_FALSE(service->enabled());
    // With no target, take still reports the frame as taken, and no queue file is created.
    EXPECT_TRUE(service->take(frame(0), firstReceive));
    EXPECT_TRUE(service->syncAndSend());
    EXPECT_FALSE(std::filesystem::exists(state() / "satnogs.queue"));
}

} // namespace
} // namespace kavetra
