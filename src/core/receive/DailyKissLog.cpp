#include "core/receive/DailyKissLog.h"

#include "core/io/AppendFile.h"
#include "core/io/SystemError.h"
#include "core/telemetry/DailyLogNames.h"

#include <cerrno>
#include <iterator>
#include <string_view>
#include <vector>

namespace kavetra {

namespace {

KissLogError errorOf(std::string path, int error) {
    return {std::move(path), error, systemErrorText(error)};
}

} // namespace

KissLogFailure KissLogError::kind() const {
    return kissLogFailureOf(error);
}

DailyKissLog::DailyKissLog(std::filesystem::path folder) : m_folder(std::move(folder)) {}

DailyKissLog::~DailyKissLog() {
    (void)commit();
}

void DailyKissLog::setFolder(std::filesystem::path folder) {
    m_folder = std::move(folder);
}

std::string DailyKissLog::pathFor(TimePoint day) const {
    return (m_folder / dailyKissLogName(day)).string();
}

std::string DailyKissLog::logBytes(std::string_view chunk, std::string_view receiveTimeText) {
    std::string bytes = timestampFrame(receiveTimeText);
    bytes.append(chunk);
    return bytes;
}

std::optional<KissLogError> DailyKissLog::closeFile() {
    if (!m_file) {
        return std::nullopt;
    }
    std::optional<KissLogError> error;
    if (const int synced = syncWritten(m_file.get()); synced != 0) {
        error = errorOf(m_openPath, synced);
    }
    if (const int closed = m_file.close(); closed != 0 && !error) {
        error = errorOf(m_openPath, closed);
    }
    m_openPath.clear();
    if (error) {
        // What was written since the last sync may be lost even though the write said yes:
        // it goes again, before everything that waits.
        m_waiting.insert(m_waiting.begin(), std::make_move_iterator(m_unsynced.begin()),
                         std::make_move_iterator(m_unsynced.end()));
        m_syncFirst = true;
    } else {
        m_logged += m_unsynced.size();
    }
    m_unsynced.clear();
    return error;
}

std::optional<KissLogError> DailyKissLog::write(const Waiting& chunk) {
    const std::string path = pathFor(chunk.day);
    if (m_file && path != m_openPath) {
        // A new day: the previous day's log is made durable before the next one begins.
        if (std::optional<KissLogError> error = closeFile()) {
            return error;
        }
    }
    if (!m_file) {
        OpenedFile opened = openForAppend(path, 0666);
        if (!opened.ok()) {
            return errorOf(path, opened.error);
        }
        m_file = std::move(opened.file);
        m_openPath = path;
        if (m_syncFirst) {
            // After a failed sync nothing more is written until a sync works again: the
            // chunks that wait would otherwise be written again with every read.
            if (const int synced = syncWritten(m_file.get()); synced != 0) {
                (void)m_file.close();
                m_openPath.clear();
                return errorOf(path, synced);
            }
            m_syncFirst = false;
        }
    }
    // A chunk that failed is written again whole: appendWhole leaves no torn frame behind.
    if (const int error = appendWhole(m_file.get(), chunk.bytes); error != 0) {
        (void)closeFile();
        return errorOf(path, error);
    }
    m_unsynced.push_back(chunk);
    return std::nullopt;
}

void DailyKissLog::noteFailure(const KissLogError& error) {
    if (!m_episode) {
        m_episode = error;
    }
}

bool DailyKissLog::writeWaiting() {
    while (!m_waiting.empty()) {
        if (std::optional<KissLogError> error = write(m_waiting.front())) {
            noteFailure(*error);
            return false;
        }
        m_waiting.pop_front();
    }
    return true;
}

size_t DailyKissLog::retry() {
    // Between calls nothing is written and not yet synced, so what waits after the commit
    // is never more than before.
    const size_t before = m_waiting.size();
    if (before == 0) {
        return 0;
    }
    (void)writeWaiting();
    (void)commit();
    return before - m_waiting.size();
}

KissLogStep DailyKissLog::append(std::string_view chunk, std::string_view receiveTimeText,
                                 TimePoint receivedAt, TimePoint now) {
    KissLogStep step;
    Waiting next{now, logBytes(chunk, receiveTimeText), ++m_lastNumber};
    step.chunk = next.number;
    if (writeWaiting()) {
        step.path = pathFor(now);
        if (std::optional<KissLogError> error = write(next)) {
            noteFailure(*error);
            step.error = std::move(error);
        } else {
            step.written = true;
        }
    } else {
        step.error = m_episode;
    }
    if (!step.written) {
        // It waits for the log of the day it was received, behind the older ones.
        next.day = receivedAt;
        step.path = pathFor(receivedAt);
        if (m_waiting.size() >= maxWaiting) {
            m_lastDropped = m_waiting.front().number;
            m_waiting.pop_front();
            ++m_dropped;
        }
        m_waiting.push_back(std::move(next));
    }
    step.waiting = m_waiting.size();
    return step;
}

std::optional<KissLogError> DailyKissLog::commit() {
    std::optional<KissLogError> error = closeFile();
    if (error) {
        noteFailure(*error);
    } else if (m_episode && m_waiting.empty()) {
        // Everything that waited is written and synced.
        m_episode.reset();
        m_episodeEnded = true;
    }
    return error;
}

bool DailyKissLog::isLogged(unsigned long long chunk) const {
    const unsigned long long firstPending = !m_unsynced.empty()  ? m_unsynced.front().number
                                            : !m_waiting.empty() ? m_waiting.front().number
                                                                 : m_lastNumber + 1;
    return chunk < firstPending && chunk > m_lastDropped;
}

bool DailyKissLog::takeEpisodeEnd() {
    const bool ended = m_episodeEnded;
    m_episodeEnded = false;
    return ended;
}

std::optional<KissLogError> DailyKissLog::writeWaitingTo(const std::filesystem::path& file) {
    std::vector<std::string_view> pieces;
    pieces.reserve(m_waiting.size());
    for (const Waiting& waiting : m_waiting) {
        pieces.emplace_back(waiting.bytes);
    }
    if (const int error = appendAndSync(file, pieces, 0666); error != 0) {
        return errorOf(file.string(), error);
    }
    m_waiting.clear();
    if (m_episode) {
        m_episode.reset();
        m_episodeEnded = true;
    }
    return std::nullopt;
}

} // namespace kavetra
