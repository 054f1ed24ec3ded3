#include "core/receive/DailyKissLog.h"

#include "core/io/AppendFile.h"
#include "core/io/SystemError.h"

#include <cerrno>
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
    return error;
}

std::optional<KissLogError> DailyKissLog::write(const std::string& path, std::string_view bytes) {
    if (m_file && path != m_openPath) {
        // A new day: the previous day's log is made durable before the next one begins.
        if (std::optional<KissLogError> error = closeFile()) {
            return error;
        }
    }
    if (!m_file) {
        m_file = openForAppend(path, 0666);
        if (!m_file) {
            return errorOf(path, errno);
        }
        m_openPath = path;
    }
    // A chunk that failed is written again whole: appendWhole leaves no torn frame behind.
    if (const int error = appendWhole(m_file.get(), bytes); error != 0) {
        (void)closeFile();
        return errorOf(path, error);
    }
    return std::nullopt;
}

void DailyKissLog::noteFailure(const KissLogError& error) {
    if (!m_episode) {
        m_episode = error;
    }
}

bool DailyKissLog::writeWaiting() {
    while (!m_waiting.empty()) {
        const Waiting& next = m_waiting.front();
        if (std::optional<KissLogError> error = write(pathFor(next.receivedAt), next.bytes)) {
            noteFailure(*error);
            return false;
        }
        m_waiting.pop_front();
    }
    return true;
}

size_t DailyKissLog::retry() {
    const size_t before = m_waiting.size();
    if (before == 0) {
        return 0;
    }
    const bool all = writeWaiting();
    std::optional<KissLogError> synced = commit();
    if (all && !synced && m_episode) {
        m_episode.reset();
        m_episodeEnded = true;
    }
    return before - m_waiting.size();
}

KissLogStep DailyKissLog::append(std::string_view chunk, std::string_view receiveTimeText,
                                 TimePoint receivedAt, TimePoint now) {
    KissLogStep step;
    std::string bytes = logBytes(chunk, receiveTimeText);
    if (writeWaiting()) {
        step.path = pathFor(now);
        if (std::optional<KissLogError> error = write(step.path, bytes)) {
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
        step.path = pathFor(receivedAt);
        if (m_waiting.size() >= maxWaiting) {
            m_waiting.pop_front();
            ++m_dropped;
        }
        m_waiting.push_back({receivedAt, std::move(bytes)});
    } else if (m_episode) {
        m_episode.reset();
        m_episodeEnded = true;
    }
    step.waiting = m_waiting.size();
    return step;
}

std::optional<KissLogError> DailyKissLog::commit() {
    std::optional<KissLogError> error = closeFile();
    if (error) {
        noteFailure(*error);
    }
    return error;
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
