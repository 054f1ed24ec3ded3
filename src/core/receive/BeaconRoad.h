#pragma once

#include "core/kiss/LiveBeaconStream.h"
#include "core/receive/DailyKissLog.h"
#include "core/receive/DuplicateWindow.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/ReadingContext.h"
#include "core/telemetry/TelemetryRecord.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

class RecordStore;

// One live beacon as the road hands it on.
struct RoadBeacon {
    // The chunk exactly as it came (FENDs, escapes): what the daily log holds after the
    // timestamp frame.
    std::string_view received;
    // The unescaped body after the KISS command byte: 92 bytes, two header bytes and the payload.
    std::string_view frame;
    std::chrono::system_clock::time_point receivedAt;
    // utcClockText of receivedAt and " UTC": 27 characters.
    std::string_view receiveTimeText;
    // The decoded record: the store's newest one, or, when the store was full, a copy of the
    // decoding that the store did not keep (valid only during the call).
    const TelemetryRecord* record = nullptr;
    // Its number in the store; 0 when the full store refused it.
    int recordNumber = 0;
    // Counts beacons since the road was made, from 1.
    long long sequence = 0;
    // Its place among the beacons received in the same millisecond, from 0: with receivedAt it
    // names the beacon, as the daily log's order does (see LoggedBeacons).
    int indexInMillisecond = 0;
    // The source that heard it first (see BeaconRoad::setSourceCount), from 0.
    int source = 0;
};

// A beacon heard again by another source within the duplicate window: not stored, logged or
// handed on again, only told.
struct HeardAgain {
    // The sequence of the beacon it joins.
    long long sequence = 0;
    int source = 0;
    std::chrono::system_clock::time_point receivedAt;
};

// Something that takes every beacon after it was stored and handed to the log.
class BeaconListener {
public:
    virtual ~BeaconListener() = default;
    virtual void beaconReceived(const RoadBeacon& beacon) = 0;
    // Once after all beacons of one read: make durable (fsync) what was taken.
    virtual void commit() {}
    // Another source heard a beacon that this listener took within the duplicate window.
    virtual void heardAgain(const HeardAgain& heard) { (void)heard; }
};

// What the front end (the window or the station) hears of the road; every call runs inside
// BeaconRoad::receive or retryLog, on the caller's thread.
class RoadObserver {
public:
    virtual ~RoadObserver() = default;
    // The beacon was decoded (recordNumber 0: the store was full); the log comes next.
    virtual void beaconStored(const RoadBeacon& beacon) { (void)beacon; }
    // The log step of the beacon, told after the read's commit: written (and synced), or waiting
    // (step.waiting counts the waiting ones). The beacon's record is not given again (null).
    virtual void beaconLogged(const RoadBeacon& beacon, const KissLogStep& step) {
        (void)beacon;
        (void)step;
    }
    // A failure episode of the log began: once, however many beacons then wait.
    virtual void logFailed(const KissLogError& error) { (void)error; }
    // The episode ended: everything that waited is in the log (dropped: the oldest that did not
    // fit into the queue since start).
    virtual void logRecovered(unsigned long long dropped) { (void)dropped; }
    // The number of chunks waiting for the log changed outside beaconLogged (a retry).
    virtual void waitingChanged(size_t waiting) { (void)waiting; }
};

// Everything that happens to one received beacon below the widgets, shared by the window's live
// feed and the headless station so that both store and log the same stream alike: the reads of
// one connection are cut into beacons; each gets its receive time from the clock, is decoded
// into the store, handed to the daily KISS log (where it waits when the log fails) and to every
// listener. After each read the log and the listeners commit, so that a beacon announced as
// received is on disk.
//
// Single-threaded: call everything from one thread.
class BeaconRoad {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Decodes into `context`, which must outlive the road; logs into `logFolder`.
    BeaconRoad(ReadingContext context, std::filesystem::path logFolder, Clock clock = {});
    ~BeaconRoad();
    BeaconRoad(const BeaconRoad&) = delete;
    BeaconRoad& operator=(const BeaconRoad&) = delete;

    // The UTC clock that stamps beacons and picks the daily log (read once for the receive time
    // and once when the log is written). Empty: the system clock.
    void setClock(Clock clock);
    void setLogFolder(std::filesystem::path folder);
    const std::filesystem::path& logFolder() const { return m_log.folder(); }

    // Not owned; they must outlive the road or be removed first. Called in the order added.
    void addListener(BeaconListener* listener);
    void removeListener(BeaconListener* listener);
    void setObserver(RoadObserver* observer) { m_observer = observer; }

    // One read of source `source`'s connection: every beacon it completes goes the whole road,
    // then the log and the listeners commit. The number of beacons it completed, those heard
    // again by another source included.
    int receive(std::string_view read, int source = 0);

    // A new connection of `source` begins.
    void startStream(int source = 0);

    // The receivers that feed the road, numbered from 0, each with its own KISS stream (one):
    // a frame heard by several of them within `window` is one beacon (see DuplicateWindow).
    void setSources(int count, std::chrono::milliseconds window);
    int sourceCount() const { return static_cast<int>(m_streams.size()); }
    // Beacons source `source` heard since the road was made: first or again.
    unsigned long long heardCount(int source) const;

    // Tries to write the chunks that wait for the log (the front end calls it every 10 s while
    // some wait); the number written.
    size_t retryLog();

    // Writes every waiting chunk into `file` (see DailyKissLog::writeWaitingTo).
    std::optional<KissLogError> writeWaitingTo(const std::filesystem::path& file);

    size_t waitingCount() const { return m_log.waitingCount(); }
    unsigned long long droppedCount() const { return m_log.droppedCount(); }
    const std::optional<KissLogError>& logEpisode() const { return m_log.episode(); }
    long long beaconCount() const { return m_sequence; }
    // Beacons written and synced into the daily log since the road was made.
    unsigned long long loggedCount() const { return m_log.loggedCount(); }
    // Frames of a beacon's length that were not data frames (a TNC's other commands, noise),
    // of all sources.
    unsigned long long notBeaconCount() const;
    const LiveBeaconStream& stream(int source = 0) const { return m_streams.at(source); }

private:
    void handle(const LiveBeacon& beacon, int source,
                std::chrono::system_clock::time_point receivedAt);
    void reportEpisode(bool hadEpisode);
    void reportLogSteps();
    std::chrono::system_clock::time_point now() const;

    ReadingContext m_context;
    Clock m_clock;
    DailyKissLog m_log;
    std::vector<LiveBeaconStream> m_streams{1};
    std::vector<unsigned long long> m_heard{0};
    DuplicateWindow m_duplicates{std::chrono::milliseconds(0)};
    std::vector<BeaconListener*> m_listeners;
    // The log steps of the read under way, told once its commit says what is on disk.
    struct LogStep {
        RoadBeacon beacon;
        std::string receiveTimeText;
        KissLogStep step;
    };
    std::vector<LogStep> m_steps;
    RoadObserver* m_observer = nullptr;
    long long m_sequence = 0;
    std::int64_t m_lastMs = 0;
    int m_indexInMs = 0;
    // Decodes what a full store refuses, for the listeners; made when first needed.
    std::unique_ptr<RecordStore> m_overflow;
    DiagnosticLog m_overflowDiagnostics{0};
    std::string m_overflowTime;
};

} // namespace kavetra
