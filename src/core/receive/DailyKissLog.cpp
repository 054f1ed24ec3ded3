#include "core/receive/DailyKissLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kavetra {

namespace {

KissLogError errorOf(std::string path, int error) {
    return {std::move(path), error, systemReason(error)};
}

} // namespace

std::string systemReason(int error) {
    char buffer[256];
    // The GNU form returns its text, which need not be the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return ::strerror_r(error, buffer, sizeof buffer);
#else
    if (::strerror_r(error, buffer, sizeof buffer) != 0) {
        return "error " + std::to_string(error);
    }
    return buffer;
#endif
}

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
    if (m_fd < 0) {
        return std::nullopt;
    }
    std::optional<KissLogError> error;
    if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        // EINVAL/EROFS: a file that cannot be synced at all (a pipe, a special file); nothing
        // was kept back from it.
        error = errorOf(m_openPath, errno);
    }
    if (::close(m_fd) != 0 && !error && errno != EINTR) {
        error = errorOf(m_openPath, errno);
    }
    m_fd = -1;
    m_openPath.clear();
    return error;
}

std::optional<KissLogError> DailyKissLog::write(const std::string& path, std::string_view bytes) {
    if (m_fd >= 0 && path != m_openPath) {
        // A new day: the previous day's log is made durable before the next one begins.
        if (std::optional<KissLogError> error = closeFile()) {
            return error;
        }
    }
    if (m_fd < 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            return errorOf(path, errno);
        }
        m_fd = fd;
        m_openPath = path;
    }
    const off_t before = ::lseek(m_fd, 0, SEEK_END);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // The chunk will be written again whole: take back the part that got in, so that
            // the log holds no torn frame.
            if (done > 0 && before >= 0) {
                (void)::ftruncate(m_fd, before);
            }
            (void)closeFile();
            return errorOf(path, error);
        }
        done += static_cast<size_t>(n);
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
    const std::string path = file.string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errorOf(path, errno);
    }
    std::optional<KissLogError> error;
    for (const Waiting& waiting : m_waiting) {
        size_t done = 0;
        while (!error && done < waiting.bytes.size()) {
            const ssize_t n = ::write(fd, waiting.bytes.data() + done, waiting.bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error = errorOf(path, n < 0 ? errno : ENOSPC);
            } else {
                done += static_cast<size_t>(n);
            }
        }
        if (error) {
            break;
        }
    }
    if (!error && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        error = errorOf(path, errno);
    }
    if (::close(fd) != 0 && !error && errno != EINTR) {
        error = errorOf(path, errno);
    }
    if (!error) {
        m_waiting.clear();
        if (m_episode) {
            m_episode.reset();
            m_episodeEnded = true;
        }
    }
    return error;
}

} // namespace kavetra
