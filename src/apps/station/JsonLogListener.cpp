/*
 * Builds each JSON line when its beacon arrives, numbered by nextNumber and given a position when
 * one is known. With one source a line is appended at once. With several, lines wait in m_held in
 * arrival order while heardAgain adds sources, and writeHeld writes them from the front once their
 * window has passed; releaseHeld and commit call it and then sync. catchUp lines bypass the hold.
 * noteFailure and noteSync report each failure episode once at its start and once at its end.
 */
#include "apps/station/JsonLogListener.h"

#include "core/export/JsonLines.h"
#include "core/export/JsonLogTail.h"
#include "core/telemetry/DailyLogNames.h"

#include <algorithm>

namespace kavetra {

JsonLogListener::JsonLogListener(std::filesystem::path folder, Failed failed, Recovered recovered)
    : m_log(std::move(folder)), m_failed(std::move(failed)), m_recovered(std::move(recovered)) {}

void JsonLogListener::setSources(std::vector<std::string> names, std::chrono::milliseconds window) {
    m_sourceNames = std::move(names);
    m_window = window;
}

void JsonLogListener::beaconReceived(const RoadBeacon& beacon) {
    if (beacon.record == nullptr) {
        return;
    }
    // No positions set, or none for this time, gives a line without a position.
    const std::optional<orbit::RecordPosition> position = positionAt(beacon.receivedAt);
    std::string line =
        jsonLine(*beacon.record, nextNumber(beacon.receivedAt), position ? &*position : nullptr);
    if (!m_sourceNames.empty()) {
        // Numbered now: the lines are written in this order.
        m_held.push_back({beacon.sequence, beacon.receivedAt, std::move(line), {beacon.source}});
        m_newest = std::max(m_newest, beacon.receivedAt);
        return;
    }
    noteFailure(m_log.append(line, beacon.receivedAt));
}

void JsonLogListener::catchUp(const TelemetryRecord& record,
                              std::chrono::system_clock::time_point receivedAt) {
    const std::optional<orbit::RecordPosition> position = positionAt(receivedAt);
    noteFailure(m_log.append(
        jsonLine(record, nextNumber(receivedAt), position ? &*position : nullptr), receivedAt));
}

std::optional<orbit::RecordPosition>
JsonLogListener::positionAt(std::chrono::system_clock::time_point receivedAt) const {
    if (!m_positions) {
        return std::nullopt;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(receivedAt.time_since_epoch());
    // Milliseconds to seconds: 1700000000123 ms becomes 1700000000.123 s.
    return m_positions->exactAt(static_cast<double>(ms.count()) / 1000.0);
}

long long JsonLogListener::nextNumber(std::chrono::system_clock::time_point receivedAt) {
    const std::string file = dailyJsonLogName(receivedAt);
    // The count restarts whenever the day's file name changes. If the file already ends at number
    // 41, this run's first line of that day gets 42; without a last line it gets 1.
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

void JsonLogListener::heardAgain(const HeardAgain& heard) {
    m_newest = std::max(m_newest, heard.receivedAt);
    // The beacon joined is one of the newest: look from the back.
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
        if (it->sequence == heard.sequence) {
            if (std::find(it->heardBy.begin(), it->heardBy.end(), heard.source) ==
                it->heardBy.end()) {
                it->heardBy.push_back(heard.source);
            }
            return;
        }
        if (it->sequence < heard.sequence) {
            return;
        }
    }
}

void JsonLogListener::writeHeld(std::optional<std::chrono::system_clock::time_point> now) {
    // Without `now` every line is written. Otherwise a line is written once `now` is a window past
    // its receive time, or when its receive time lies a window or more ahead of `now`. With a 2 s
    // window, a line received at 10.0 s goes at 12.0 s; at 11.5 s the loop stops, and the lines
    // behind it wait as well.
    while (!m_held.empty() && (!now || *now - m_held.front().receivedAt >= m_window ||
                               m_held.front().receivedAt - *now >= m_window)) {
        Held& held = m_held.front();
        std::vector<std::string> names;
        for (const int source : held.heardBy) {
            // An index outside the names is written as its number.
            names.push_back(source >= 0 && static_cast<size_t>(source) < m_sourceNames.size()
                                ? m_sourceNames[static_cast<size_t>(source)]
                                : std::to_string(source));
        }
        addHeardBy(held.line, names);
        noteFailure(m_log.append(held.line, held.receivedAt));
        m_held.pop_front();
    }
}

void JsonLogListener::releaseHeld(std::optional<std::chrono::system_clock::time_point> now) {
    if (m_held.empty()) {
        return;
    }
    writeHeld(now);
    noteSync(m_log.sync());
}

void JsonLogListener::commit() {
    if (!m_sourceNames.empty()) {
        // The newest receive time seen stands in for `now`, so a commit writes only lines whose
        // window has ended by that time.
        writeHeld(m_newest);
    }
    noteSync(m_log.sync());
}

void JsonLogListener::retry() {
    noteFailure(m_log.retry());
    // What the retry wrote is durable, and the file is closed again like after every read.
    noteSync(m_log.sync());
}

void JsonLogListener::noteFailure(const JsonLogResult& result) {
    // Only the first failure of an episode reaches m_failed.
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
