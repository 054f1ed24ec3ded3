#pragma once

#include "core/export/JsonLinesLog.h"
#include "core/orbit/RecordPositions.h"
#include "core/receive/BeaconRoad.h"
#include "core/telemetry/TelemetryRecord.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavetra {

// The station's JSON-lines log on the beacon road: one line per beacon in the form of
// `kavetra-decode --json` (the record number counts the day's file from 1, going on after a
// restart from the file's last line as kavetra-decode numbers the day's log; `rx` is the
// receive time), each line in the file at once, made durable with the road's commit.
// A failing log is reported once per episode; the lines wait and follow when it works again.
class JsonLogListener : public BeaconListener {
public:
    // `failed` hears the start of a failure episode (path and the system's reason), `recovered`
    // its end.
    using Failed = std::function<void(const std::string& path, const std::string& reason)>;
    using Recovered = std::function<void(long long dropped)>;

    JsonLogListener(std::filesystem::path folder, Failed failed, Recovered recovered);

    void beaconReceived(const RoadBeacon& beacon) override;
    void commit() override;
    void heardAgain(const HeardAgain& heard) override;

    // A station with several sources (named in the road's order): each line gets "heard_by" and
    // waits out `window` after its beacon's receive time, so that it names every source that
    // heard the beacon; the KISS log has the beacon at once. Lines keep their order.
    void setSources(std::vector<std::string> names, std::chrono::milliseconds window);
    // Writes the waiting lines whose window ended by `now` (all of them without `now`: at a
    // stop) and makes them durable.
    void releaseHeld(std::optional<std::chrono::system_clock::time_point> now);
    std::size_t heldCount() const { return m_held.size(); }

    // A beacon the log lacked (see catchUpWithDailyLog), received at `receivedAt`.
    void catchUp(const TelemetryRecord& record, std::chrono::system_clock::time_point receivedAt);

    // Tries the waiting lines again (the station does so every 10 s while some wait).
    void retry();

    // The satellite's positions at the beacons' receive times, in the lines as the JSON
    // record's `position`; none: no position.
    void setPositions(std::shared_ptr<const orbit::RecordPositions> positions) {
        m_positions = std::move(positions);
    }
    // After logrotate: the next line opens the day's file by name.
    void reopen() { m_log.reopen(); }
    std::size_t waitingCount() const { return m_log.waitingCount(); }
    long long droppedCount() const { return m_log.droppedCount(); }
    // At a stop: the waiting lines go into `file` (see JsonLinesLog::writeWaitingTo).
    JsonLogResult writeWaitingTo(const std::filesystem::path& file) {
        return m_log.writeWaitingTo(file);
    }

private:
    std::optional<orbit::RecordPosition>
    positionAt(std::chrono::system_clock::time_point receivedAt) const;
    void noteFailure(const JsonLogResult& result);
    // After a sync: a failure, or the end of the episode.
    void noteSync(const JsonLogResult& result);
    // The record number of the next line of the day of `receivedAt`.
    long long nextNumber(std::chrono::system_clock::time_point receivedAt);

    // Writes what waited out the window by `now` (everything without it); no sync.
    void writeHeld(std::optional<std::chrono::system_clock::time_point> now);

    JsonLinesLog m_log;
    std::vector<std::string> m_sourceNames;
    std::chrono::milliseconds m_window{0};
    struct Held {
        long long sequence = 0;
        std::chrono::system_clock::time_point receivedAt;
        std::string line;
        std::vector<int> heardBy;
    };
    std::deque<Held> m_held;
    std::chrono::system_clock::time_point m_newest;
    Failed m_failed;
    Recovered m_recovered;
    std::shared_ptr<const orbit::RecordPositions> m_positions;
    bool m_failing = false;
    // The day file numbered last and its last number.
    std::string m_numberedFile;
    long long m_number = 0;
};

} // namespace kavetra
