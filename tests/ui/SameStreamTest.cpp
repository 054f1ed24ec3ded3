/*
 * Feeds one generated KISS stream through three receive paths and checks that they agree byte for
 * byte on the daily log, record for record on the store, and on the beacon count. The three paths
 * are the window's live feed, a headless KissClient driving a LiveRoad, and a bare BeaconRoad that
 * gets the whole stream in one read. eveningStream builds the bytes and randomReads cuts them at
 * seeded random points. play sends the pieces over a local test server, one readyRead at a time.
 * recordsOf flattens a RecordStore into strings so the stores can be compared. Each path gets its
 * own steppingClock, so receive times advance identically.
 */
#include "core/receive/BeaconRoad.h"
#include "core/telemetry/Conversions.h"
#include "live/KissClient.h"
#include "live/LiveRoad.h"
#include "support/LiveFeedRig.h"
#include "ui/LiveFeed.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using namespace std::chrono_literals;
using test::beaconBody;
using test::kissFrame;
using test::taggedPayload;
using test::TestServer;
using test::waitFor;

// The stream of a busy evening: beacons with and without escapes, other frames, noise.
std::string eveningStream() {
    // Sixty beacon frames, matching the 60 records every path waits for. Frame i = 0 gets every
    // variant: the 0x10 first argument, the true flag, an extra 20-byte 'n' frame and the bare
    // "noise" text. Across the loop that gives seven 'n' frames (i = 0, 9, …, 54) and five "noise"
    // strings outside any frame (i = 0, 13, 26, 39, 52).
    std::string stream;
    for (int i = 0; i < 60; ++i) {
        stream += kissFrame(beaconBody(i % 3 == 0 ? 0x10 : 0x00,
                                       taggedPayload(static_cast<unsigned char>(i), i % 4 == 0)));
        if (i % 9 == 0) {
            stream += kissFrame(std::string(20, 'n'));
        }
        if (i % 13 == 0) {
            stream += "noise";
        }
    }
    return stream;
}

// The same stream cut into random reads.
std::vector<std::string> randomReads(const std::string& stream, unsigned seed) {
    // Seeded, so a given seed always cuts the stream at the same points, while different seeds
    // give the front ends different cuts.
    std::mt19937 random(seed);
    std::vector<std::string> reads;
    for (size_t pos = 0; pos < stream.size();) {
        // Pieces are 1 to 400 bytes, and substr clips the last one at the end of the stream. For
        // example, 1000 bytes with draws of 400, 400 and 350 give reads of 400, 400 and 200, and
        // an empty stream gives no reads.
        const size_t size = std::uniform_int_distribution<size_t>(1, 400)(random);
        reads.push_back(stream.substr(pos, size));
        pos += size;
    }
    return reads;
}

// What a front end made of the stream.
struct Result {
    std::string log;
    std::vector<std::string> records;
    int sequenceCount = 0;
};

// Store indices run from 1 to recordCount. Each record becomes its receive time, RTC text,
// subsystem flags and every channel value formatted with a "." separator, joined by '|', so that
// comparison is purely textual.
std::vector<std::string> recordsOf(const RecordStore& store) {
    std::vector<std::string> records;
    for (int n = 1; n <= store.recordCount(); ++n) {
        const TelemetryRecord& record = store.recordAt(n);
        std::string text = record.rxTimeText + "|" + record.rtcText + "|" + record.subsystemFlags;
        for (double value : record.channelValues) {
            text += '|';
            text += numberText(value, ".");
        }
        records.push_back(text);
    }
    return records;
}

// A made-up clock: 1 ms per reading from the rigs' start.
BeaconRoad::Clock steppingClock() {
    // The time point is shared, so every copy of the returned clock advances the same value. The
    // first reading is rigStart + 1 ms, the second rigStart + 2 ms.
    auto now = std::make_shared<std::chrono::system_clock::time_point>(test::rigStart);
    return [now] { return *now += 1ms; };
}

// Sends the reads one by one, each after the previous one was read.
bool play(TestServer& server, QTcpSocket* clientSocket, const std::vector<std::string>& reads) {
    int readCount = 0;
    const auto counter =
        QObject::connect(clientSocket, &QTcpSocket::readyRead, [&readCount] { ++readCount; });
    for (const std::string& read : reads) {
        const int before = readCount;
        if (!server.send(read) || !waitFor([&] { return readCount > before; })) {
            return false;
        }
    }
    // The lambda holds readCount by reference, so it has to be disconnected before this function's
    // stack frame ends.
    QObject::disconnect(counter);
    return true;
}

// The window's feed.
Result throughTheWindowsFeed(const std::vector<std::string>& reads) {
    TestServer server;
    test::FeedRig rig(test::settingsFor(server.port()));
    // The clock is set before the switch turns the feed on, so every reading is stamped by the
    // stepping clock.
    rig.feed->setClock(steppingClock());
    rig.feed->setSwitch(true);
    EXPECT_NE(server.accept(), nullptr);
    EXPECT_TRUE(waitFor([&] { return rig.feed->stateCode() == 7; }));
    EXPECT_TRUE(play(server, rig.socket(), reads));
    // Waiting for 60 stored records makes sure the whole stream was processed before the log is
    // read.
    EXPECT_TRUE(waitFor([&] { return rig.store->recordCount() == 60; }));
    return {test::fileBytes(rig.logPath("2020-12-18_kavetra.kss")), recordsOf(*rig.store),
            static_cast<int>(rig.feed->road()->road().beaconCount())};
}

// A headless program: the client and the road without any widget, as the station builds them.
Result throughAHeadlessRoad(const std::vector<std::string>& reads) {
    TestServer server;
    QTemporaryDir logs;
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics;
    // The road writes its daily log into the temporary folder and stores records through the
    // referenced store, receive time and diagnostics.
    LiveRoad road({store, receiveTime, diagnostics}, logs.path());
    road.setClock(steppingClock());
    KissClient client;
    KissClientSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.alwaysReconnect = true;
    client.setSettings(settings);
    // Every socket read goes straight to the road, and the connected signal starts its stream, as
    // the window's feed does.
    client.setReader([&road](std::string_view read) { road.receive(read); });
    QObject::connect(&client, &KissClient::connected, &road, &LiveRoad::startStream);
    EXPECT_TRUE(client.open());
    EXPECT_NE(server.accept(), nullptr);
    EXPECT_TRUE(waitFor([&] { return client.stateCode() == 7; }));
    // The client's socket is found by its object name, so play can count its readyRead signals.
    EXPECT_TRUE(play(server, client.findChild<QTcpSocket*>(QStringLiteral("Winsock1")), reads));
    EXPECT_TRUE(waitFor([&] { return store.recordCount() == 60; }));
    client.close();
    return {test::fileBytes(QDir(logs.path()).filePath("2020-12-18_kavetra.kss")), recordsOf(store),
            static_cast<int>(road.road().beaconCount())};
}

TEST(SameStream, EveryFrontEndWritesTheSameLogAndRecords) {
    const std::string stream = eveningStream();
    // Different seeds give the two front ends differently cut reads, yet they still have to agree.
    const Result window = throughTheWindowsFeed(randomReads(stream, 1));
    const Result headless = throughAHeadlessRoad(randomReads(stream, 2));
    ASSERT_EQ(window.records.size(), 60u);
    EXPECT_EQ(window.sequenceCount, 60);
    // EXPECT_TRUE prints only the message on failure, not both whole logs.
    EXPECT_TRUE(window.log == headless.log) << "the daily logs differ";
    EXPECT_EQ(window.records, headless.records);
    EXPECT_EQ(headless.sequenceCount, 60);

    // The road alone, the whole stream in one read.
    QTemporaryDir logs;
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics;
    BeaconRoad road({store, receiveTime, diagnostics}, QFile::encodeName(logs.path()).toStdString(),
                    steppingClock());
    // The entire stream arrives in a single receive, and the road reports the 60 beacons it took.
    EXPECT_EQ(road.receive(stream), 60);
    EXPECT_TRUE(test::fileBytes(QDir(logs.path()).filePath("2020-12-18_kavetra.kss")) ==
                window.log);
    EXPECT_EQ(recordsOf(store), window.records);
}

} // namespace
} // namespace kavetra
