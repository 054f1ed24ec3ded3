/*
 * Drives LiveFeed against a local TestServer and checks everything the rig around it records:
 * store records, the daily KISS log bytes, status lines, messages, events, and the text and lamp
 * shown. Connected builds a rig whose settings point at the server, switches the feed on and
 * accepts the peer, so a test can push bytes with the server and wait on the store count. The
 * tests cover framing (escapes, bare reads, bursts, wrong lengths, arbitrary read cuts), which
 * day's log a beacon goes to, log failure and recovery, a full store, and connection states,
 * refusals, missing settings and doubling reconnect delays. receive and Outcome feed one stream in
 * three cuttings so the results can be compared whole.
 */
#include "ui/LiveFeed.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/Conversions.h"
#include "core/view/ConnectionStatus.h"
#include "support/KissTestSupport.h"
#include "support/LiveFeedRig.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace kavetra {
namespace {

namespace chrono = std::chrono;
using namespace std::chrono_literals;
using test::beaconBody;
using test::expectRecords;
using test::FeedRig;
using test::kissFrame;
using test::logOf;
using test::settingsFor;
using test::taggedPayload;
using test::TestServer;
using test::waitFor;

// Lamp colours as the tests expect them: grey for closed, yellow for resolving or a closing peer,
// green for connected, red for an error.
const QColor grey(192, 192, 192);
const QColor yellow(255, 255, 0);
const QColor green(0, 255, 0);
const QColor red(255, 0, 0);

// One FEND byte as a string, used to build empty frames such as three FENDs in a row.
const std::string fend(1, static_cast<char>(FEND));

// A beacon as the server sends it and the payload the store must get from it.
struct Sent {
    std::string frame;
    std::string payload;
};

// command is the KISS command byte; its high nibble is the port, so 0x10 sends on port 1 and the
// default 0x00 is a data frame on port 0.
Sent beacon(const std::string& payload, unsigned char command = 0x00) {
    return {kissFrame(beaconBody(command, payload)), payload};
}

// A feed connected to a server of the test.
struct Connected {
    // Members are built in declaration order, so server already exists when rig's initializer
    // reads its port; server must stay declared above rig.
    explicit Connected(int reconnectSeconds = 0)
        : rig(settingsFor(server.port(), reconnectSeconds)) {
        rig.feed->setSwitch(true);
        // connected is true only if the server got a peer and the feed then reported
        // StateConnected, which is why every test asserts it first.
        peer = server.accept();
        connected =
            peer != nullptr && waitFor([this] { return rig.feed->stateCode() == StateConnected; });
    }

    // Sends a beacon and waits until it is in the store.
    bool sendBeacon(const std::string& frame) {
        // Compares with the count before sending, so it fails after waitFor's timeout for a beacon
        // the store does not take; the full-store and failing-log tests wait on statusLines
        // instead.
        const int before = rig.store->recordCount();
        return server.send(frame) &&
               waitFor([this, before] { return rig.store->recordCount() > before; });
    }

    TestServer server;
    FeedRig rig;
    QTcpSocket* peer = nullptr;
    bool connected = false;
};

TEST(LiveFeed, ABeaconIsStoredAnnouncedThenLogged) {
    Connected feed;
    ASSERT_TRUE(feed.connected);
    const Sent sent = beacon(taggedPayload(1));
    // 95 bytes is this frame with no escaped byte; each escaped byte adds one, giving the 96 and
    // 97 of the next test.
    ASSERT_EQ(sent.frame.size(), 95u);
    ASSERT_TRUE(feed.sendBeacon(sent.frame));

    // One clock reading stamps the beacon, the next one picks the day of the log.
    const std::string receiveTime = "2020-12-18 13:45:10.001 UTC";
    EXPECT_EQ(feed.rig.receiveTimeText, receiveTime);
    expectRecords(feed.rig, {sent.payload}, {receiveTime});
    const QString path = feed.rig.logPath("2020-12-18_kavetra.kss");
    const std::string log = test::fileBytes(path);
    // 125 = the 95-byte frame plus the 30 bytes the log adds to each entry, the same 30 the
    // cut-stream test counts per beacon.
    EXPECT_EQ(log.size(), 125u);
    EXPECT_EQ(log, logOf({sent.frame}, {receiveTime}));
    const std::string status = "95 bytes has been added to " + path.toStdString();
    // The window has shown the record before the log was written.
    EXPECT_EQ(feed.rig.events,
              (std::vector<std::string>{"decoded 1, log holds 0", "status " + status}));
    EXPECT_TRUE(feed.rig.messages.empty());
}

TEST(LiveFeed, OneBeaconPerReadEscapesKeptInTheLog) {
    Connected feed;
    ASSERT_TRUE(feed.connected);
    const std::vector<Sent> beacons = {
        beacon(taggedPayload(1)), beacon(test::payloadWith({{5, FEND}})), // one escape: 96 bytes
        beacon(taggedPayload(3, /*withSpecialBytes=*/true)), // 0xC0, 0xDB, 0xDC: 97 bytes
        beacon(taggedPayload(4), 0x10),                      // KISS port 1
    };
    std::vector<std::string> frames;
    std::vector<std::string> payloads;
    std::vector<std::string> receiveTimes;
    for (const Sent& sent : beacons) {
        ASSERT_TRUE(feed.sendBeacon(sent.frame));
        frames.push_back(sent.frame);
        payloads.push_back(sent.payload);
        // receiveTimeText holds only the latest beacon's time, so it is read after each beacon is
        // stored and before the next is sent.
        receiveTimes.push_back(feed.rig.receiveTimeText);
    }
    expectRecords(feed.rig, payloads, receiveTimes);
    const QString path = feed.rig.logPath("2020-12-18_kavetra.kss");
    EXPECT_EQ(test::fileBytes(path), logOf(frames, receiveTimes));
    std::vector<QString> statuses;
    // The sizes are those of the frames as sent, escapes included; the port-1 beacon has none, so
    // it is 95 like the first.
    for (const char* size : {"95", "96", "97", "95"}) {
        statuses.push_back(QString::fromLatin1(size) + " bytes has been added to " + path);
    }
    EXPECT_EQ(feed.rig.statusLines, statuses);
    EXPECT_EQ(feed.rig.decoded, (std::vector<int>{1, 2, 3, 4}));
}

TEST(LiveFeed, AReadWithoutFendsThatIsOneBeaconIsTakenAndLoggedAsItCame) {
    Connected feed;
    ASSERT_TRUE(feed.connected);
    const std::string payload = taggedPayload(7, true);
    // escapeKiss without kissFrame gives the escaped body with no FEND on either side; the feed
    // must take such a read when it is exactly one beacon.
    const std::string bare = escapeKiss(beaconBody(0x00, payload));
    ASSERT_TRUE(feed.sendBeacon(bare));
    expectRecords(feed.rig, {payload}, {feed.rig.receiveTimeText});
    EXPECT_EQ(test::fileBytes(feed.rig.logPath("2020-12-18_kavetra.kss")),
              logOf({bare}, {feed.rig.receiveTimeText}));
    ASSERT_EQ(feed.rig.statusLines.size(), 1u);
    // The status counts the bytes as they came, escapes included.
    EXPECT_TRUE(feed.rig.statusLines[0].startsWith(QString::number(bare.size()) + " bytes has"));
}

// A server that had beacons queued sends them in one write: each is stored, announced and
// logged in order, none lost, and the log is synced once for the read rather than per beacon.
TEST(LiveFeed, ABurstOf5000InOneWriteIsStoredAndLoggedWhole) {
    Connected feed;
    ASSERT_TRUE(feed.connected);
    std::string burst;
    std::vector<std::string> frames;
    std::vector<std::string> payloads;
    for (int i = 0; i < 5000; ++i) {
        // Every 50th payload carries special bytes, so escapes occur across the burst.
        const Sent sent = beacon(taggedPayload(static_cast<unsigned char>(i), i % 50 == 0));
        burst += sent.frame;
        frames.push_back(sent.frame);
        payloads.push_back(sent.payload);
    }
    ASSERT_TRUE(feed.server.send(burst));
    // 60 s instead of waitFor's default, since all 5000 beacons come from one write.
    ASSERT_TRUE(waitFor([&] { return feed.rig.store->recordCount() == 5000; }, 60000));
    std::vector<int> numbers(5000);
    std::iota(numbers.begin(), numbers.end(), 1);
    EXPECT_EQ(feed.rig.decoded, numbers);
    const std::vector<std::string> times = test::rigReceiveTimes(5000);
    // The 5000th record must carry the 5000th time the rig's clock gives.
    EXPECT_EQ(feed.rig.store->recordAt(5000).rxTimeText, times.back());
    // == inside EXPECT_TRUE keeps a failure from printing two logs of about 5000 × 125 = 625 000
    // bytes each.
    EXPECT_TRUE(test::fileBytes(feed.rig.logPath("2020-12-18_kavetra.kss")) ==
                logOf(frames, times));
}

TEST(LiveFeed, WrongLengthsLeaveNoTrace) {
    Connected feed;
    ASSERT_TRUE(feed.connected);
    const std::string body = beaconBody(0x00, taggedPayload(1));
    for (const std::string& bytes : {
             // 92 bytes is one short of the beacon body and body + "x" one byte long; each must be
             // dropped by length.
             kissFrame(std::string(20, 'a')), kissFrame(body.substr(0, 92)), kissFrame(body + "x"),
             fend + fend + fend, std::string("junk outside frames"),
             body.substr(0, 92), // a read without FENDs, one byte short
         }) {
        ASSERT_TRUE(feed.server.send(bytes));
    }
    // Nothing observable marks that the junk was handled, so the event loop is just let run for
    // 100 ms.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(feed.rig.store->recordCount(), 0);
    EXPECT_TRUE(feed.rig.events.empty());
    // Wrong lengths do not even reach the diagnostic log.
    EXPECT_EQ(feed.rig.diagnostics.text(), "");
    EXPECT_EQ(feed.rig.receiveTimeText, "");
    EXPECT_FALSE(QFile::exists(feed.rig.logPath("2020-12-18_kavetra.kss")));

    // The junk left nothing behind that could spoil the next beacon.
    const Sent next = beacon(taggedPayload(2));
    // If any junk byte had been kept, it would have joined this frame and the beacon would not be
    // stored.
    ASSERT_TRUE(feed.sendBeacon(next.frame));
    expectRecords(feed.rig, {next.payload}, {feed.rig.receiveTimeText});
    EXPECT_EQ(test::fileBytes(feed.rig.logPath("2020-12-18_kavetra.kss")),
              logOf({next.frame}, {feed.rig.receiveTimeText}));
}

// What the feed made of a stream: records, diagnostic log, daily log and status lines.
struct Outcome {
    // Each record as one text line of its times, flags and channel values, so records from
    // separate runs compare as strings.
    std::vector<std::string> records;
    std::string diagnostics;
    std::string log;
    std::vector<std::string> statusLines;

    // The defaulted == compares all four fields, so one expression checks a whole run.
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// How the concatenated frames are split into server writes.
enum class Cut { FramePerRead, RandomReads, OneRead };

Outcome receive(const std::vector<std::string>& frames, Cut cut, int beaconCount) {
    // Each call makes its own Connected, with a fresh rig, store and log folder; equal outcomes
    // across calls need each fresh rig to give the same receive times.
    Connected feed;
    EXPECT_TRUE(feed.connected);
    int reads = 0;
    // Counts readyRead on the feed's own socket, that is, the reads the feed sees.
    QObject::connect(feed.rig.socket(), &QTcpSocket::readyRead, [&reads] { ++reads; });
    // Each piece is written once the previous one has been read, so that the reads are the
    // pieces (or parts of them).
    const auto sendPiece = [&](const std::string& piece) {
        const int before = reads;
        EXPECT_TRUE(feed.server.send(piece));
        EXPECT_TRUE(waitFor([&] { return reads > before; }));
    };
    std::string stream;
    for (const std::string& frame : frames) {
        stream += frame;
    }
    switch (cut) {
    case Cut::FramePerRead:
        for (const std::string& frame : frames) {
            sendPiece(frame);
        }
        break;
    case Cut::RandomReads: {
        // A fixed seed makes the cut the same on every run; pieces of 1 to 250 bytes split frames
        // of about 95 bytes at varying points, and a piece may also hold several frames.
        std::mt19937 random(181220);
        for (size_t pos = 0; pos < stream.size();) {
            const size_t size = std::uniform_int_distribution<size_t>(1, 250)(random);
            sendPiece(stream.substr(pos, size));
            // substr clips the last piece at the stream's end, so pos can pass the size and the
            // loop ends.
            pos += size;
        }
        break;
    }
    case Cut::OneRead:
        sendPiece(stream);
        break;
    }
    // beaconCount leaves out the non-beacon frames, which are never stored.
    EXPECT_TRUE(waitFor([&] { return feed.rig.store->recordCount() == beaconCount; }));
    Outcome outcome;
    for (int n = 1; n <= feed.rig.store->recordCount(); ++n) {
        const TelemetryRecord& record = feed.rig.store->recordAt(n);
        // Values are written with a fixed "." separator so the text does not depend on the decimal
        // separator setting.
        std::string text = record.rxTimeText + "|" + record.rtcText + "|" + record.subsystemFlags;
        for (double value : record.channelValues) {
            text += '|';
            text += numberText(value, ".");
        }
        outcome.records.push_back(text);
    }
    outcome.diagnostics = feed.rig.diagnostics.text();
    outcome.log = test::fileBytes(feed.rig.logPath("2020-12-18_kavetra.kss"));
    for (const QString& line : feed.rig.statusLines) {
        // The log folders differ from run to run.
        outcome.statusLines.push_back(line.section('/', 0, 0).toStdString());
    }
    return outcome;
}

TEST(LiveFeed, HowTheStreamIsCutIntoReadsChangesNothing) {
    std::vector<std::string> frames;
    std::vector<std::string> payloads;
    for (int i = 0; i < 30; ++i) {
        // Every 4th payload has special bytes and every 3rd goes on KISS port 1; after beacons 0,
        // 5, 10, 15, 20 and 25 a 20-byte frame without a beacon follows, 36 frames in all.
        const Sent sent = beacon(taggedPayload(static_cast<unsigned char>(i), i % 4 == 0),
                                 i % 3 == 0 ? 0x10 : 0x00);
        frames.push_back(sent.frame);
        payloads.push_back(sent.payload);
        if (i % 5 == 0) {
            frames.push_back(kissFrame(std::string(20, 'n'))); // no beacon
        }
    }
    const Outcome framePerRead = receive(frames, Cut::FramePerRead, 30);
    ASSERT_EQ(framePerRead.records.size(), 30u);
    ASSERT_EQ(framePerRead.statusLines.size(), 30u);
    // The log holds each beacon's frame plus 30 bytes; the 22-byte frames (20 bytes and two FENDs)
    // are the non-beacon ones, which the log leaves out, while every beacon frame is at least 95
    // bytes.
    EXPECT_EQ(framePerRead.log.size(),
              30 * 30 + std::accumulate(frames.begin(), frames.end(), size_t{0},
                                        [](size_t sum, const std::string& frame) {
                                            return frame.size() == 22 ? sum : sum + frame.size();
                                        }));
    // The frame-per-read run is the reference; the other two cuts must give exactly the same
    // records, diagnostics, log and status.
    EXPECT_TRUE(receive(frames, Cut::RandomReads, 30) == framePerRead) << "random reads";
    EXPECT_TRUE(receive(frames, Cut::OneRead, 30) == framePerRead) << "one read";
}

TEST(LiveFeed, ABeaconAfterMidnightGoesIntoTheNewDaysLog) {
    Connected feed;
    ASSERT_TRUE(feed.connected);
    const auto day1 = chrono::sys_days{2020y / 12 / 18};
    const auto day2 = chrono::sys_days{2020y / 12 / 19};
    // Two readings per beacon: its receive time, then the moment of logging.
    feed.rig.moments = {day1 + 23h + 59min + 59s + 990ms,
                        day1 + 23h + 59min + 59s + 991ms,
                        day1 + 23h + 59min + 59s + 999ms,
                        day2 + 4ms,
                        day2 + 10ms,
                        day2 + 11ms};
    const Sent a = beacon(taggedPayload(1));
    const Sent b = beacon(taggedPayload(2));
    const Sent c = beacon(taggedPayload(3));
    ASSERT_TRUE(feed.sendBeacon(a.frame));
    ASSERT_TRUE(feed.sendBeacon(b.frame));
    ASSERT_TRUE(feed.sendBeacon(c.frame));

    const std::string timeA = "2020-12-18 23:59:59.990 UTC";
    const std::string timeB = "2020-12-18 23:59:59.999 UTC";
    const std::string timeC = "2020-12-19 00:00:00.010 UTC";
    expectRecords(feed.rig, {a.payload, b.payload, c.payload}, {timeA, timeB, timeC});
    // The day of the log is the day it was written, not the beacon's receive time.
    const QString path1 = feed.rig.logPath("2020-12-18_kavetra.kss");
    const QString path2 = feed.rig.logPath("2020-12-19_kavetra.kss");
    // Trace: a is received at .990 and logged at .991, still the 18th; b is received at .999 but
    // logged at 00:00:00.004 on the 19th; c is received at .010 and logged at .011, both the 19th.
    EXPECT_EQ(test::fileBytes(path1), logOf({a.frame}, {timeA}));
    EXPECT_EQ(test::fileBytes(path2), logOf({b.frame, c.frame}, {timeB, timeC}));
    EXPECT_EQ(feed.rig.statusLines, (std::vector<QString>{"95 bytes has been added to " + path1,
                                                          "95 bytes has been added to " + path2,
                                                          "95 bytes has been added to " + path2}));
}

TEST(LiveFeed, AFullStoreStillLogsTheBeaconAndSaysSoFirst) {
    Connected feed;
    ASSERT_TRUE(feed.connected);
    // appendRecord returns nullptr once the store holds storeCapacity records, so the empty loop
    // fills it.
    while (feed.rig.store->appendRecord() != nullptr) {
    }
    QStringList notices;
    QObject::connect(feed.rig.feed.get(), &LiveFeed::storeFullNoticed,
                     [&notices](const QString& text) { notices.append(text); });
    const Sent a = beacon(taggedPayload(1));
    const Sent b = beacon(taggedPayload(2));
    ASSERT_TRUE(feed.server.send(a.frame));
    // Waits on statusLines because the store count no longer changes.
    ASSERT_TRUE(waitFor([&] { return feed.rig.statusLines.size() == 1; }));
    const std::string timeA = feed.rig.receiveTimeText;
    ASSERT_TRUE(feed.server.send(b.frame));
    ASSERT_TRUE(waitFor([&] { return feed.rig.statusLines.size() == 2; }));
    EXPECT_EQ(feed.rig.store->recordCount(), RecordStore::storeCapacity);
    EXPECT_TRUE(feed.rig.decoded.empty()) << "nothing new to show";
    const QString path = feed.rig.logPath("2020-12-18_kavetra.kss");
    EXPECT_EQ(test::fileBytes(path), logOf({a.frame, b.frame}, {timeA, feed.rig.receiveTimeText}));
    // What matters leads, so that a long path cannot push it out of sight.
    const QString line = "Store full (10000 records): beacon logged, not stored - 95 bytes has "
                         "been added to " +
                         path;
    EXPECT_EQ(feed.rig.statusLines, (std::vector<QString>{line, line}));
    // One message for the first refused beacon, not one per beacon.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("The record store is full (10000 records)"))
        << notices[0].toStdString();

    // Room again, then full again: a new first refusal.
    feed.rig.store->clearStore();
    ASSERT_TRUE(feed.sendBeacon(beacon(taggedPayload(3)).frame));
    while (feed.rig.store->appendRecord() != nullptr) {
    }
    ASSERT_TRUE(feed.server.send(beacon(taggedPayload(4)).frame));
    ASSERT_TRUE(waitFor([&] { return notices.size() == 2; }));
}

TEST(LiveFeed, AFailingLogKeepsTheRecordAndSaysWhyOnce) {
    TestServer server;
    LiveFeedSettings settings = settingsFor(server.port());
    FeedRig rig(settings);
    // A folder inside the rig's log folder that does not exist; it is set with setSettings after
    // the rig was built and before the switch, so the first write fails.
    const QString missingFolder = rig.logDir.filePath(QStringLiteral("no such folder"));
    settings.logFolder = missingFolder;
    rig.feed->setSettings(settings);
    rig.feed->setSwitch(true);
    ASSERT_NE(server.accept(), nullptr);
    const Sent a = beacon(taggedPayload(1));
    const Sent b = beacon(taggedPayload(2));
    ASSERT_TRUE(server.send(a.frame));
    ASSERT_TRUE(waitFor([&] { return rig.statusLines.size() == 1; }));
    const std::string timeA = rig.receiveTimeText;
    ASSERT_TRUE(server.send(b.frame));
    ASSERT_TRUE(waitFor([&] { return rig.statusLines.size() == 2; }));

    expectRecords(rig, {a.payload, b.payload}, {timeA, rig.receiveTimeText});
    const std::string path = missingFolder.toStdString() + "/2020-12-18_kavetra.kss";
    // The message comes first, once, with the path and the system's reason; then the status
    // line counts the beacons that wait.
    EXPECT_EQ(rig.events,
              (std::vector<std::string>{
                  "decoded 1, log holds 0",
                  "message File Not Found\n\n" + path +
                      "\nNo such file or directory\n\nReception goes on: every beacon is "
                      "decoded and stored, and waits to be written to the log as soon as it can "
                      "be (tried with every beacon and every 10 s).",
                  "status 1 beacon waits for the log: " + path + " (No such file or directory)",
                  "decoded 2, log holds 0",
                  "status 2 beacons wait for the log: " + path + " (No such file or directory)"}));
    // waitingCount is the number of decoded beacons not yet written to the log.
    EXPECT_EQ(rig.feed->waitingCount(), 2);

    // The folder appears: the next beacon writes the waiting ones first, in order.
    ASSERT_TRUE(QDir().mkpath(missingFolder));
    const Sent c = beacon(taggedPayload(3));
    ASSERT_TRUE(server.send(c.frame));
    ASSERT_TRUE(waitFor([&] { return rig.store->recordCount() == 3; }));
    // b's time comes from record 2 because receiveTimeText now holds c's.
    EXPECT_EQ(test::fileBytes(QString::fromStdString(path)),
              logOf({a.frame, b.frame, c.frame},
                    {timeA, rig.store->recordAt(2).rxTimeText, rig.receiveTimeText}));
    EXPECT_EQ(rig.feed->waitingCount(), 0);
    // Writing the waiting beacons again brings no second message.
    EXPECT_EQ(rig.messages.size(), 1u);
}

TEST(LiveFeed, StatusThroughConnectServerCloseAndUntick) {
    TestServer server;
    FeedRig rig(settingsFor(server.port()));
    // The timer runs from the start: the first tick shows the closed client.
    ASSERT_TRUE(waitFor([&] { return !rig.shown.empty(); }));
    EXPECT_EQ(rig.shown.back().text, "Closed");
    EXPECT_EQ(rig.shown.back().lamp, grey);

    rig.feed->setSwitch(true);
    QTcpSocket* peer = server.accept();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(waitFor([&] { return rig.lastShown() == "Connected"; }));
    EXPECT_EQ(rig.shown.back().lamp, green);

    peer->close();
    ASSERT_TRUE(waitFor([&] { return rig.lastShown() == "Peer is closing the connection"; }));
    EXPECT_EQ(rig.shown.back().lamp, yellow);
    // No reconnection without the setting: the state stays on show.
    const size_t shownBefore = rig.shown.size();
    waitFor([] { return false; }, 100);
    // During the idle 100 ms the status timer keeps showing the state, so shown grows while the
    // text stays the same.
    EXPECT_GT(rig.shown.size(), shownBefore);
    EXPECT_EQ(rig.lastShown(), "Peer is closing the connection");
    EXPECT_FALSE(rig.reconnectTimer()->isActive());
    // No pending connection: the feed made no new attempt after the peer closed.
    EXPECT_FALSE(server.server.hasPendingConnections());

    // Unticking shows the closed state at once and stops the timer.
    const size_t beforeUntick = rig.shown.size();
    rig.feed->setSwitch(false);
    // Exactly one show, done at once without the event loop; after the idle wait below the count
    // is still the same because the status timer has stopped.
    ASSERT_EQ(rig.shown.size(), beforeUntick + 1);
    EXPECT_EQ(rig.shown.back().text, "Closed");
    EXPECT_EQ(rig.shown.back().lamp, grey);
    EXPECT_FALSE(rig.statusTimer()->isActive());
    waitFor([] { return false; }, 100);
    EXPECT_EQ(rig.shown.size(), beforeUntick + 1);
}

TEST(LiveFeed, UntickWhileConnectedClosesTheConnection) {
    Connected feed;
    ASSERT_TRUE(feed.connected);
    feed.rig.feed->setSwitch(false);
    EXPECT_EQ(feed.rig.lastShown(), "Closed");
    EXPECT_EQ(feed.rig.socket()->state(), QAbstractSocket::UnconnectedState);
    // The server's peer socket also ends unconnected, so the close reached the other side.
    ASSERT_TRUE(waitFor([&] { return feed.peer->state() == QAbstractSocket::UnconnectedState; }));
    // A beacon sent to a closed client is no record.
    feed.server.send(beacon(taggedPayload(1)).frame);
    waitFor([] { return false; }, 50);
    EXPECT_EQ(feed.rig.store->recordCount(), 0);
}

TEST(LiveFeed, ARefusedConnectionShowsError) {
    TestServer server;
    const int port = server.port();
    // The port is taken from a listening server that is then closed, so the feed's connection is
    // refused.
    server.server.close();
    FeedRig rig(settingsFor(port));
    rig.feed->setSwitch(true);
    ASSERT_TRUE(waitFor([&] { return rig.lastShown() == "Error"; }));
    EXPECT_EQ(rig.shown.back().lamp, red);
    EXPECT_EQ(rig.feed->stateCode(), StateError);
    EXPECT_FALSE(rig.reconnectTimer()->isActive());
    // A refused connection writes no status line, unlike the missing-setting cases below.
    EXPECT_TRUE(rig.statusLines.empty());
}

TEST(LiveFeed, AHostNameIsResolvedFirst) {
    TestServer server;
    LiveFeedSettings settings = settingsFor(server.port());
    settings.host = QStringLiteral("localhost");
    FeedRig rig(settings);
    rig.feed->setSwitch(true);
    // Checked right after setSwitch, before the event loop runs, so the lookup of the name has not
    // finished yet.
    EXPECT_EQ(rig.feed->stateCode(), StateResolvingHost);
    EXPECT_EQ(rig.feed->connectionStatus(), "Resolving host");
    EXPECT_EQ(rig.lamp, yellow);
}

TEST(LiveFeed, WithoutServerOrPortTheSwitchSaysWhatIsMissing) {
    // A host of spaces counts as missing, and ports 0 and 70000 lie outside 1 to 65535.
    const struct {
        const char* host;
        int port;
        QString says;
    } cases[] = {
        {"", 8001, "TCP client: conf.ini names no TCP_SERVER"},
        {"127.0.0.1", 0, "TCP client: conf.ini names no TCP_PORT (1 to 65535)"},
        {"  ", 70000, "TCP client: conf.ini names no TCP_SERVER and no TCP_PORT"},
    };
    for (const auto& c : cases) {
        LiveFeedSettings settings;
        settings.host = QString::fromLatin1(c.host);
        settings.port = c.port;
        // Reconnection is set to 1 s, so the inactive reconnect timer shows that missing settings
        // start no retry even with reconnection on.
        settings.reconnectSeconds = 1;
        FeedRig rig(settings);
        rig.feed->setSwitch(true);
        // At once, not at the next tick.
        EXPECT_EQ(rig.lastShown(), "Error") << c.host << ":" << c.port;
        EXPECT_EQ(rig.lamp, red);
        EXPECT_EQ(rig.statusLines, std::vector<QString>{c.says});
        EXPECT_EQ(rig.socket()->state(), QAbstractSocket::UnconnectedState);
        EXPECT_FALSE(rig.reconnectTimer()->isActive()) << "nothing to retry";
        EXPECT_TRUE(rig.statusTimer()->isActive());
    }
}

TEST(LiveFeed, ReconnectsWithDoublingDelaysAndStartsAFreshStream) {
    TestServer server;
    const int port = server.port();
    server.server.close();
    FeedRig rig(settingsFor(port, /*reconnectSeconds=*/1));
    // A second of delay lasts 200 ms here; the rule is the same.
    constexpr int second = 200;
    // With seconds of 200 ms, a delay of n seconds is an interval of n × 200 ms, so the 1, 2, 4 of
    // the rule show as 200, 400 and 800.
    rig.feed->client()->setSecondLength(std::chrono::milliseconds(second));
    QTimer* retry = rig.reconnectTimer();

    rig.feed->setSwitch(true);
    ASSERT_TRUE(waitFor([&] { return retry->isActive(); }));
    EXPECT_EQ(retry->interval(), 1 * second);
    EXPECT_EQ(rig.feed->stateCode(), StateError);
    ASSERT_FALSE(rig.statusLines.empty());
    EXPECT_TRUE(rig.statusLines.back().endsWith("next attempt in 1 s"))
        << rig.statusLines.back().toStdString();
    // The second attempt is refused too: twice the delay.
    ASSERT_TRUE(waitFor([&] { return retry->isActive() && retry->interval() == 2 * second; }));
    EXPECT_TRUE(rig.statusLines.back().endsWith("next attempt in 2 s"));
    ASSERT_TRUE(rig.lastShown() == "Error" || waitFor([&] { return rig.lastShown() == "Error"; }));

    ASSERT_TRUE(server.server.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
    // The feed connects only at its next attempt, after the current delay, so accept waits up to
    // 10 s.
    QTcpSocket* first = server.accept(10000);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitFor([&] { return rig.lastShown() == "Connected"; }));

    // Half a beacon, then the server goes away: the half must not join the next connection's
    // bytes. A connection that delivered no beacon (and was up for less than a minute) does
    // not start the delays over.
    const Sent a = beacon(taggedPayload(1));
    const Sent b = beacon(taggedPayload(2));
    ASSERT_TRUE(server.send(a.frame.substr(0, 50)));
    waitFor([] { return false; }, 50);
    first->close();
    ASSERT_TRUE(waitFor([&] { return retry->isActive(); }));
    // The first connection brought no beacon, so the doubling goes on: 1, 2, then 4.
    EXPECT_EQ(retry->interval(), 4 * second);
    ASSERT_TRUE(waitFor([&] { return rig.lastShown() == "Peer is closing the connection"; }));

    QTcpSocket* second_ = server.accept(10000);
    ASSERT_NE(second_, nullptr);
    ASSERT_TRUE(waitFor([&] { return rig.lastShown() == "Connected"; }));
    // If the 50 bytes before the close had been kept, the tail of a would complete a's frame; only
    // b may be stored.
    ASSERT_TRUE(server.send(a.frame.substr(50) + b.frame));
    ASSERT_TRUE(waitFor([&] { return rig.store->recordCount() == 1; }));
    // The 50 ms pause lets a wrongly built second record appear before the records are checked.
    waitFor([] { return false; }, 50);
    expectRecords(rig, {b.payload}, {rig.receiveTimeText});

    // This one delivered a beacon: the delays start over.
    second_->close();
    ASSERT_TRUE(waitFor([&] { return retry->isActive(); }));
    // A connection that delivered a beacon resets the delay to 1.
    EXPECT_EQ(retry->interval(), 1 * second);

    rig.feed->setSwitch(false);
    // Unticking also stops a pending retry.
    EXPECT_FALSE(retry->isActive());
}

} // namespace
} // namespace kavetra
