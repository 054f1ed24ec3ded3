/*
 * Checks BeaconRoad, which takes raw received bytes, cuts beacon frames out of them and stores
 * each decoded beacon. It then logs the beacon into a daily KISS file and hands it to listeners.
 * It also checks DailyKissLog, which keeps chunks waiting while that file cannot be written. Rig
 * builds the road over a fresh store, with a clock that steps 1 ms per reading unless moments are
 * queued, so every logged time is known in advance. Recorder writes down what each listener call
 * sees, including the log at that moment, and Observer keeps the failure and recovery reports.
 */
#include "core/receive/BeaconRoad.h"
#include "core/io/FileBytes.h"
#include "core/kiss/KissLogWriter.h"
#include "core/readers/KissLogReader.h"
#include "core/telemetry/BeaconDecoder.h"
#include "core/telemetry/Conversions.h"
#include "core/telemetry/RecordStore.h"
#include "support/KissTestSupport.h"
#include "support/LogFolderCases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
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

// Start of the made-up clock; its day names the log file that the tests expect.
const system_clock::time_point start =
    std::chrono::sys_days{std::chrono::year{2020} / 12 / 18} + 13h + 45min + 10s;

std::string fileText(const fs::path& path) {
    std::error_code error;
    // A missing path, or anything that is not a regular file, returns empty, so a broken log
    // folder reads as no bytes.
    if (!fs::is_regular_file(path, error)) { // never read /dev/full to its end
        return {};
    }
    return readFileBytes(path).value_or(std::string());
}

std::string timeText(system_clock::time_point at) {
    // Matches the receive-time text the road stores: UTC clock text followed by " UTC".
    return utcClockText(at) + " UTC";
}

// Everything a listener can see, written down.
struct Recorder : BeaconListener {
    // received is the raw frame bytes and frame its unescaped contents. logAtTheTime snapshots the
    // log file, so the order of logging and notifying can be checked.
    struct Seen {
        std::string received;
        std::string frame;
        std::string receiveTime;
        std::string rxTimeOfRecord;
        int recordNumber;
        long long sequence;
        std::string logAtTheTime;
    };
    explicit Recorder(fs::path watchedLog) : log(std::move(watchedLog)) {}
    void beaconReceived(const RoadBeacon& b) override {
        seen.push_back({std::string(b.received), std::string(b.frame),
                        std::string(b.receiveTimeText), b.record->rxTimeText, b.recordNumber,
                        b.sequence, fileText(log)});
        // events interleaves beacons and commits so that their order can be compared.
        events.push_back("beacon " + std::to_string(b.sequence));
    }
    void commit() override { events.push_back("commit"); }

    fs::path log;
    std::vector<Seen> seen;
    std::vector<std::string> events;
};

struct Observer : RoadObserver {
    void logFailed(const KissLogError& error) override {
        failures.push_back(error.path + ": " + error.reason);
    }
    void logRecovered(unsigned long long dropped) override { recovered.push_back(dropped); }
    std::vector<std::string> failures;
    std::vector<unsigned long long> recovered;
};

// A road over a fresh store, with a made-up clock that steps 1 ms per reading unless moments
// are queued.
struct Rig {
    // road is the last member, so the context, the observer and the clock fields it uses are built
    // before it.
    explicit Rig(fs::path folder) : road(context, std::move(folder), [this] { return tick(); }) {
        road.setObserver(&observer);
    }
    system_clock::time_point tick() {
        // A queued moment is used once and dropped. With none left, the clock steps 1 ms from the
        // last reading.
        if (!moments.empty()) {
            now = moments.front();
            moments.pop_front();
        } else {
            now += 1ms;
        }
        return now;
    }

    std::unique_ptr<RecordStore> store = std::make_unique<RecordStore>();
    std::string receiveTimeText;
    DiagnosticLog diagnostics;
    ReadingContext context{*store, receiveTimeText, diagnostics};
    system_clock::time_point now = start;
    std::deque<system_clock::time_point> moments;
    Observer observer;
    BeaconRoad road;
};

TEST(BeaconRoad, EachBeaconIsStoredLoggedThenHandedOnAndEveryReadCommits) {
    test::LogTempFolder temp;
    Rig rig(temp.path());
    const fs::path log = temp.path() / "2020-12-18_kavetra.kss";
    Recorder listener(log);
    rig.road.addListener(&listener);

    const std::string a = kissFrame(beaconBody(0x00, taggedPayload(1)));
    const std::string b = kissFrame(beaconBody(0x10, taggedPayload(2, true)));
    const std::string c = kissFrame(beaconBody(0x00, taggedPayload(3)));
    // a plus the first 40 bytes of b gives one beacon. The rest of b completes it on the next
    // call, and the non-beacon frame is skipped, so that call counts 2 and plain text counts 0.
    EXPECT_EQ(rig.road.receive(a + b.substr(0, 40)), 1);
    EXPECT_EQ(rig.road.receive(b.substr(40) + kissFrame("not a beacon") + c), 2);
    EXPECT_EQ(rig.road.receive("nothing"), 0);

    // Two clock readings per beacon: the receive time, then the moment of logging.
    const std::vector<std::string> times = {timeText(start + 1ms), timeText(start + 3ms),
                                            timeText(start + 5ms)};
    // start + 1 ms is a's receive time and start + 2 ms its logging moment, so the receive times
    // are 1, 3 and 5 ms after start, and each log entry carries its receive time.
    ASSERT_EQ(rig.store->recordCount(), 3);
    EXPECT_EQ(fileText(log), timestampFrame(times[0]) + a + timestampFrame(times[1]) + b +
                                 timestampFrame(times[2]) + c);
    ASSERT_EQ(listener.seen.size(), 3u);
    const std::vector<std::string> frames = {a, b, c};
    for (size_t i = 0; i < 3; ++i) {
        const Recorder::Seen& seen = listener.seen[i];
        EXPECT_EQ(seen.received, frames[i]);
        // Strips the two frame ends, unescapes, then drops the first byte, the KISS command byte;
        // 92 bytes remain here.
        EXPECT_EQ(seen.frame, unescapeKiss(frames[i].substr(1, frames[i].size() - 2)).substr(1));
        EXPECT_EQ(seen.frame.size(), 92u);
        EXPECT_EQ(seen.receiveTime, times[i]);
        EXPECT_EQ(seen.rxTimeOfRecord, times[i]);
        EXPECT_EQ(seen.recordNumber, static_cast<int>(i) + 1);
        EXPECT_EQ(seen.sequence, static_cast<long long>(i) + 1);
        // The listener comes after the log step.
        EXPECT_TRUE(seen.logAtTheTime.ends_with(frames[i]));
    }
    // One commit follows each receive call that yields a beacon. The call that yields none commits
    // nothing.
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"beacon 1", "commit", "beacon 2", "beacon 3", "commit"}));
    EXPECT_TRUE(rig.observer.failures.empty());

    // What the road logged reads back as the same records.
    test::KissReader reader("");
    (void)readKissLogFile(log, reader.context);
    // Read back by the KISS log reader, the log gives the same times and channels as the road
    // stored.
    ASSERT_EQ(reader.store->recordCount(), 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(reader.store->recordAt(n).rxTimeText, rig.store->recordAt(n).rxTimeText);
        EXPECT_EQ(reader.store->recordAt(n).channelValues, rig.store->recordAt(n).channelValues);
    }
}

TEST(BeaconRoad, AFullStoreRefusesTheRecordButListenersGetTheDecodedValues) {
    test::LogTempFolder temp;
    Rig rig(temp.path());
    Recorder listener(temp.path() / "2020-12-18_kavetra.kss");
    rig.road.addListener(&listener);
    // Appends until appendRecord returns nullptr, leaving the store full.
    while (rig.store->appendRecord() != nullptr) {
    }
    const std::string payload = taggedPayload(7);
    ASSERT_EQ(rig.road.receive(kissFrame(beaconBody(0x00, payload))), 1);
    EXPECT_EQ(rig.store->recordCount(), RecordStore::storeCapacity);
    ASSERT_EQ(listener.seen.size(), 1u);
    // Record number 0 marks a beacon that was not stored, yet its record still carries the receive
    // time.
    EXPECT_EQ(listener.seen[0].recordNumber, 0);
    EXPECT_EQ(listener.seen[0].rxTimeOfRecord, timeText(start + 1ms));
    // Logged all the same.
    EXPECT_EQ(fileText(temp.path() / "2020-12-18_kavetra.kss").size(), 125u);
    EXPECT_EQ(rig.diagnostics.text(), "") << "the refused beacon leaves no diagnostic line";
}

// A log that fails: every beacon is still decoded at once with its own time; the chunks wait in
// order and go, byte for byte, into the log of the day they were received once it works again.
TEST(BeaconRoad, ChunksWaitForAFailingLogAndAreWrittenInOrderWhenItWorks) {
    const std::string day1 = "2020-12-18_kavetra.kss";
    for (const test::BrokenLogFolder& broken : test::brokenLogFolders()) {
        SCOPED_TRACE(broken.name);
        test::LogTempFolder temp;
        const fs::path folder = temp.path() / "log";
        broken.breakIt(temp.path(), day1);
        Rig rig(folder);
        Recorder listener(folder / day1);
        rig.road.addListener(&listener);

        const auto midnight = std::chrono::sys_days{std::chrono::year{2020} / 12 / 19};
        // Two beacons before midnight, one after; the log is mended on the new day.
        rig.moments = {midnight - 20ms, midnight - 19ms, midnight - 10ms,
                       midnight - 9ms,  midnight + 5ms,  midnight + 6ms};
        std::vector<std::string> frames;
        for (int i = 1; i <= 3; ++i) {
            frames.push_back(kissFrame(beaconBody(0x00, taggedPayload(i, i == 2))));
            ASSERT_EQ(rig.road.receive(frames.back()), 1);
        }
        ASSERT_EQ(rig.store->recordCount(), 3);
        EXPECT_EQ(rig.store->recordAt(1).rxTimeText, timeText(midnight - 20ms));
        EXPECT_EQ(rig.store->recordAt(3).rxTimeText, timeText(midnight + 5ms));
        EXPECT_EQ(listener.seen.size(), 3u) << "listeners do not wait for the log";
        EXPECT_EQ(rig.road.waitingCount(), 3u);
        // Only the first failure of an episode is reported. Later appends and retries while still
        // broken add no report.
        ASSERT_EQ(rig.observer.failures.size(), 1u) << "one report per episode";
        EXPECT_EQ(rig.observer.failures[0],
                  (folder / day1).string() + ": " + std::string(broken.reason));
        EXPECT_EQ(rig.road.retryLog(), 0u);
        EXPECT_EQ(rig.observer.failures.size(), 1u);

        broken.mend(temp.path(), day1);
        // retryLog returns how many waiting chunks it wrote. recovered gets 0 because none were
        // dropped.
        EXPECT_EQ(rig.road.retryLog(), 3u);
        EXPECT_EQ(rig.road.waitingCount(), 0u);
        EXPECT_EQ(rig.observer.recovered, std::vector<unsigned long long>{0});
        // Into the log of the day each was received in.
        EXPECT_EQ(fileText(folder / day1), timestampFrame(timeText(midnight - 20ms)) + frames[0] +
                                               timestampFrame(timeText(midnight - 10ms)) +
                                               frames[1]);
        EXPECT_EQ(fileText(folder / "2020-12-19_kavetra.kss"),
                  timestampFrame(timeText(midnight + 5ms)) + frames[2]);

        // And the next beacon goes behind them at once.
        const std::string next = kissFrame(beaconBody(0x00, taggedPayload(4)));
        ASSERT_EQ(rig.road.receive(next), 1);
        EXPECT_TRUE(fileText(folder / "2020-12-19_kavetra.kss").ends_with(next));
        EXPECT_EQ(rig.observer.failures.size(), 1u);
    }
}

TEST(BeaconRoad, TheNextBeaconWritesTheWaitingOnesFirst) {
    test::LogTempFolder temp;
    const fs::path folder = temp.path() / "log";
    Rig rig(folder);
    const std::string a = kissFrame(beaconBody(0x00, taggedPayload(1)));
    const std::string b = kissFrame(beaconBody(0x00, taggedPayload(2)));
    rig.road.receive(a);
    // Creating the folder mends the log. The next receive writes a first, then b, and reports one
    // recovery without any retry call.
    fs::create_directories(folder);
    rig.road.receive(b);
    EXPECT_EQ(fileText(folder / "2020-12-18_kavetra.kss"),
              timestampFrame(timeText(start + 1ms)) + a + timestampFrame(timeText(start + 3ms)) +
                  b);
    EXPECT_EQ(rig.observer.failures.size(), 1u);
    EXPECT_EQ(rig.observer.recovered.size(), 1u);
}

TEST(BeaconRoad, WaitingChunksCanBeWrittenToAFileOfTheUsersChoice) {
    test::LogTempFolder temp;
    Rig rig(temp.path() / "missing");
    const std::string a = kissFrame(beaconBody(0x00, taggedPayload(1)));
    const std::string b = kissFrame(beaconBody(0x00, taggedPayload(2)));
    rig.road.receive(a + b);
    ASSERT_EQ(rig.road.waitingCount(), 2u);
    // Writing into the missing folder fails with the system reason and leaves both chunks waiting.
    // An empty optional means success, after which nothing waits.
    const std::optional<KissLogError> refused =
        rig.road.writeWaitingTo(temp.path() / "missing" / "saved.kss");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->reason, "No such file or directory");
    EXPECT_EQ(rig.road.waitingCount(), 2u) << "nothing is forgotten when that fails";

    EXPECT_FALSE(rig.road.writeWaitingTo(temp.path() / "saved.kss"));
    EXPECT_EQ(rig.road.waitingCount(), 0u);
    EXPECT_EQ(fileText(temp.path() / "saved.kss"), timestampFrame(timeText(start + 1ms)) + a +
                                                       timestampFrame(timeText(start + 3ms)) + b);
}

TEST(DailyKissLog, AtMostMaxWaitingChunksWaitThenTheOldestAreDroppedAndCounted) {
    test::LogTempFolder temp;
    DailyKissLog log(temp.path() / "missing");
    const system_clock::time_point at = start;
    constexpr size_t extra = 3;
    for (size_t i = 0; i < DailyKissLog::maxWaiting + extra; ++i) {
        // Each append fails because the folder is missing. Once maxWaiting chunks wait, every
        // further one drops the oldest, so droppedCount ends at 3.
        const KissLogStep step = log.append(std::to_string(i), "t", at, at);
        ASSERT_FALSE(step.written);
    }
    EXPECT_EQ(log.waitingCount(), DailyKissLog::maxWaiting);
    EXPECT_EQ(log.droppedCount(), extra);
    fs::create_directories(temp.path() / "missing");
    EXPECT_EQ(log.retry(), DailyKissLog::maxWaiting);
    const std::string written = fileText(temp.path() / "missing" / "2020-12-18_kavetra.kss");
    // The newest are kept, in order.
    EXPECT_TRUE(written.starts_with(DailyKissLog::logBytes(std::to_string(extra), "t") +
                                    DailyKissLog::logBytes(std::to_string(extra + 1), "t")));
    EXPECT_TRUE(written.ends_with(
        DailyKissLog::logBytes(std::to_string(DailyKissLog::maxWaiting + extra - 1), "t")));
    // takeEpisodeEnd reports the end of the failure episode once, then returns false.
    EXPECT_TRUE(log.takeEpisodeEnd());
    EXPECT_FALSE(log.takeEpisodeEnd());
}

} // namespace
} // namespace kavetra
