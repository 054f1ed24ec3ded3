#include "core/receive/DuplicateWindow.h"
#include "core/io/FileBytes.h"
#include "core/readers/KissLogReader.h"
#include "core/receive/BeaconRoad.h"
#include "core/telemetry/RecordStore.h"
#include "support/KissTestSupport.h"
#include "support/LogFolderCases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace kavetra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::system_clock;
using test::beaconBody;
using test::kissFrame;
using test::taggedPayload;

const system_clock::time_point start =
    std::chrono::sys_days{std::chrono::year{2020} / 12 / 18} + 13h + 45min + 10s;

// What the listeners hear: the beacons (by their tag, with the source that heard each first)
// and who heard them again.
struct Hearing : BeaconListener {
    std::vector<std::pair<int, int>> beacons; // tag, first source
    std::map<long long, int> tagOf;
    std::vector<std::pair<int, int>> again; // tag, source
    void beaconReceived(const RoadBeacon& beacon) override {
        const int tag = static_cast<unsigned char>(beacon.frame[2 + 6]);
        beacons.emplace_back(tag, beacon.source);
        tagOf[beacon.sequence] = tag;
    }
    void heardAgain(const HeardAgain& heard) override {
        again.emplace_back(tagOf.at(heard.sequence), heard.source);
    }
};

struct Arrival {
    int source;
    int tag;
    // Seconds after the start.
    int at;
};

struct WindowCase {
    const char* name;
    std::vector<Arrival> arrivals;
    // Each beacon as logged, in order: its tag and the source that heard it first.
    std::vector<std::pair<int, int>> beacons;
    // The hearings that joined an earlier beacon: tag and source.
    std::vector<std::pair<int, int>> again;
};

TEST(DuplicateWindow, ABeaconHeardBySeveralSourcesWithinTheWindowIsLoggedOnce) {
    const WindowCase cases[] = {
        {"two sources, the same frame", {{0, 1, 0}, {1, 1, 2}}, {{1, 0}}, {{1, 1}}},
        {"three sources, the last just inside",
         {{1, 1, 0}, {0, 1, 1}, {2, 1, 29}},
         {{1, 1}},
         {{1, 0}, {1, 2}}},
        {"another source after the window: a beacon of its own",
         {{0, 1, 0}, {1, 1, 30}},
         {{1, 0}, {1, 1}},
         {}},
        {"different frames are different beacons",
         {{0, 1, 0}, {1, 2, 0}, {1, 1, 1}, {0, 2, 1}},
         {{1, 0}, {2, 1}},
         {{1, 1}, {2, 0}}},
        // A repeater (or the satellite sending the same values twice): each repeat a source
        // hears is logged as it was received; another source's copy joins the newest, and that
        // source's own repeat is again a beacon.
        {"a repeat on the same source within the window",
         {{0, 1, 0}, {0, 1, 5}, {1, 1, 6}, {1, 1, 7}, {0, 1, 8}},
         {{1, 0}, {1, 0}, {1, 1}},
         {{1, 1}, {1, 0}}},
        {"a repeat on the same source after the window",
         {{0, 1, 0}, {0, 1, 40}},
         {{1, 0}, {1, 0}},
         {}},
        {"a clock that steps back less than a window still joins",
         {{0, 1, 20}, {1, 1, 5}},
         {{1, 0}},
         {{1, 1}}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogTempFolder temp;
        RecordStore store;
        std::string receiveTime;
        DiagnosticLog diagnostics{0};
        system_clock::time_point now = start;
        fs::create_directory(temp.path() / "log");
        BeaconRoad road(ReadingContext{store, receiveTime, diagnostics}, temp.path() / "log",
                        [&now] { return now; });
        road.setSources(3, 30s);
        Hearing hearing;
        road.addListener(&hearing);
        for (const Arrival& arrival : c.arrivals) {
            now = start + std::chrono::seconds(arrival.at);
            road.receive(
                kissFrame(beaconBody(0x00, taggedPayload(static_cast<unsigned char>(arrival.tag)))),
                arrival.source);
        }
        EXPECT_EQ(hearing.beacons, c.beacons);
        EXPECT_EQ(hearing.again, c.again);
        // The KISS log holds each beacon once, as it was first received.
        const auto logged = beaconFramesOfLog(
            readFileBytes(temp.path() / "log" / "2020-12-18_kavetra.kss").value_or(""));
        EXPECT_EQ(logged.size(), c.beacons.size());
        EXPECT_EQ(road.beaconCount(), static_cast<long long>(c.beacons.size()));
        // Every hearing counts for its source.
        unsigned long long heard = 0;
        for (int source = 0; source < 3; ++source) {
            heard += road.heardCount(source);
        }
        EXPECT_EQ(heard, c.arrivals.size());
    }
}

// Frames are compared whole: two frames that differ in the last byte are two beacons, and
// one source's stream state (a frame cut between two reads) is not mixed with another's.
TEST(DuplicateWindow, FramesAreComparedWholeAndEachSourceKeepsItsOwnStream) {
    test::LogTempFolder temp;
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics{0};
    BeaconRoad road(ReadingContext{store, receiveTime, diagnostics}, temp.path() / "log",
                    [] { return start; });
    road.setSources(2, 30s);
    std::string other = taggedPayload(1);
    other.back() = static_cast<char>(other.back() ^ 0x01);
    const std::string first = kissFrame(beaconBody(0x00, taggedPayload(1)));
    const std::string second = kissFrame(beaconBody(0x00, other));
    // Half a frame from source 0, a whole different one from source 1, the rest from 0.
    EXPECT_EQ(road.receive(first.substr(0, 40), 0), 0);
    EXPECT_EQ(road.receive(second, 1), 1);
    EXPECT_EQ(road.receive(first.substr(40), 0), 1);
    EXPECT_EQ(road.beaconCount(), 2);
    // The same frame on a data frame of another KISS port is the same beacon.
    EXPECT_EQ(road.receive(kissFrame(beaconBody(0x10, taggedPayload(1))), 1), 1);
    EXPECT_EQ(road.beaconCount(), 2);
    EXPECT_EQ(road.heardCount(0), 1u);
    EXPECT_EQ(road.heardCount(1), 2u);
}

TEST(DuplicateWindow, RemembersOneWindowOnly) {
    DuplicateWindow window(30s);
    for (int i = 0; i < 1000; ++i) {
        const std::string frame =
            taggedPayload(static_cast<unsigned char>(i % 200)) + std::to_string(i);
        window.remember(frame, 0, start + std::chrono::seconds(i), i + 1);
        EXPECT_LE(window.size(), 31u);
    }
    EXPECT_FALSE(window.join("never heard", 1, start + 1000s));
}

} // namespace
} // namespace kavetra
