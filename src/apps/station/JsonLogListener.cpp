#include "apps/station/JsonLogListener.h"

#include "core/export/JsonLines.h"

namespace kavetra {

JsonLogListener::JsonLogListener(std::filesystem::path folder, Failed failed, Recovered recovered)
    : m_log(std::move(folder)), m_failed(std::move(failed)), m_recovered(std::move(recovered)) {}

void JsonLogListener::beaconReceived(const RoadBeacon& beacon) {
    if (beacon.record == nullptr) {
        return;
    }
    noteFailure(m_log.append(jsonLine(*beacon.record, beacon.sequence), beacon.receivedAt));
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
