#pragma once

#include "core/export/JsonLinesLog.h"
#include "core/receive/BeaconRoad.h"
#include "core/telemetry/TelemetryRecord.h"

#include <filesystem>
#include <functional>
#include <string>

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

    // A beacon the log lacked (see catchUpWithDailyLog), received at `receivedAt`.
    void catchUp(const TelemetryRecord& record, std::chrono::system_clock::time_point receivedAt);

    // Tries the waiting lines again (the station does so every 10 s while some wait).
    void retry();
    // After logrotate: the next line opens the day's file by name.
    void reopen() { m_log.reopen(); }
    std::size_t waitingCount() const { return m_log.waitingCount(); }
    long long droppedCount() const { return m_log.droppedCount(); }
    // At a stop: the waiting lines go into `file` (see JsonLinesLog::writeWaitingTo).
    JsonLogResult writeWaitingTo(const std::filesystem::path& file) {
        return m_log.writeWaitingTo(file);
    }

private:
    void noteFailure(const JsonLogResult& result);
    // After a sync: a failure, or the end of the episode.
    void noteSync(const JsonLogResult& result);
    // The record number of the next line of the day of `receivedAt`.
    long long nextNumber(std::chrono::system_clock::time_point receivedAt);

    JsonLinesLog m_log;
    Failed m_failed;
    Recovered m_recovered;
    bool m_failing = false;
    // The day file numbered last and its last number.
    std::string m_numberedFile;
    long long m_number = 0;
};

} // namespace kavetra
