#include "apps/station/JsonLogListener.h"

#include "core/export/JsonLines.h"
#include "core/export/JsonLogTail.h"
#include "core/telemetry/DailyLogNames.h"

namespace kavetra {

JsonLogListener::JsonLogListener(std::filesystem::path folder, Failed failed, Recovered recovered)
    : m_log(std::move(folder)), m_failed(std::move(failed)), m_recovered(std::move(recovered)) {}

void JsonLogListener::beaconReceived(const RoadBeacon& beacon) {
    if (beacon.record == nullptr) {
        return;
    }
    noteFailure(
        m_log.append(jsonLine(*beacon.record, nextNumber(beacon.receivedAt)), beacon.receivedAt));
}

void JsonLogListener::catchUp(const TelemetryRecord& record,
                              std::chrono::system_clock::time_point receivedAt) {
    noteFailure(m_log.append(jsonLine(record, nextNumber(receivedAt)), receivedAt));
}

long long JsonLogListener::nextNumber(std::chrono::system_clock::time_point receivedAt) {
    const std::string file = dailyJsonLogName(receivedAt);
    if (file != m_numberedFile) {
        // A day's first line in this run: the numbers go on from the file's last line (an
        // earlier run of the same day), so that they are the ones kavetra-decode --json gives
        // the day's log.
        m_numberedFile = file;
        const std::int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(receivedAt.time_since_epoch())
                .count();
        const auto mark = lastJsonLogMark(m_log.folder(), ms, ms);
        m_number = mark ? mark->recordNumber : 0;
    }
    return ++m_number;
}

void JsonLogListener::commit() {
    noteSync(m_log.sync());
}

void JsonLogListener::retry() {
    noteFailure(m_log.retry());
    // What the retry wrote is durable, and the file is closed again like after every read.
    noteSync(m_log.sync());
}

void JsonLogListener::noteFailure(const JsonLogResult& result) {
    if (!result.written && !m_failing) {
        m_failing = true;
        m_failed(result.path, result.reason);
    }
}

void JsonLogListener::noteSync(const JsonLogResult& result) {
    noteFailure(result);
    // An episode ends when everything that waited is written and synced.
    if (result.written && m_failing && m_log.waitingCount() == 0) {
        m_failing = false;
        m_recovered(m_log.droppedCount());
    }
}

} // namespace kavetra
