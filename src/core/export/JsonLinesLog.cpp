#include "core/export/JsonLinesLog.h"

#include "core/telemetry/Conversions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavetra {

std::string dailyJsonLogName(std::chrono::system_clock::time_point now) {
    return utcClockText(now).substr(0, 10) + "_kavetra.jsonl";
}

JsonLinesLog::JsonLinesLog(std::filesystem::path folder) : m_folder(std::move(folder)) {}

JsonLinesLog::~JsonLinesLog() {
    closeFile();
}

void JsonLinesLog::closeFile() {
    if (m_fd >= 0) {
        if (m_unsynced) {
            ::fdatasync(m_fd);
        }
        ::close(m_fd);
    }
    m_fd = -1;
    m_openName.clear();
    m_unsynced = false;
}

void JsonLinesLog::reopen() {
    closeFile();
}

int JsonLinesLog::writeLine(const std::string& fileName, const std::string& line) {
    if (m_fd < 0 || m_openName != fileName) {
        closeFile();
        const std::string path = (m_folder / fileName).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            return errno;
        }
        m_fd = fd;
        m_openName = fileName;
    }
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // Cut off what got in, so that the line, written again later, stands whole.
            struct stat info {};
            if (done > 0 && ::fstat(m_fd, &info) == 0 && info.st_size >= static_cast<off_t>(done)) {
                [[maybe_unused]] const int cut =
                    ::ftruncate(m_fd, info.st_size - static_cast<off_t>(done));
            }
            // A file that failed is opened afresh next time (the folder may have been repaired).
            closeFile();
            return error;
        }
        done += static_cast<size_t>(n);
    }
    m_unsynced = true;
    return 0;
}

JsonLogResult JsonLinesLog::drain() {
    JsonLogResult result;
    while (!m_waiting.empty()) {
        const Waiting& next = m_waiting.front();
        if (const int error = writeLine(next.fileName, next.line); error != 0) {
            result.written = false;
            result.path = (m_folder / next.fileName).string();
            result.reason = std::strerror(error);
            return result;
        }
        result.path = (m_folder / next.fileName).string();
        m_waiting.pop_front();
    }
    return result;
}

JsonLogResult JsonLinesLog::append(std::string line, std::chrono::system_clock::time_point now) {
    std::string fileName = dailyJsonLogName(now);
    if (m_waiting.empty()) {
        JsonLogResult result;
        result.path = (m_folder / fileName).string();
        if (const int error = writeLine(fileName, line); error == 0) {
            return result;
        } else {
            result.written = false;
            result.reason = std::strerror(error);
        }
        m_waiting.push_back({std::move(fileName), std::move(line)});
        return result;
    }
    if (m_waiting.size() >= waitingLimit) {
        m_waiting.pop_front();
        ++m_dropped;
    }
    m_waiting.push_back({std::move(fileName), std::move(line)});
    return drain();
}

JsonLogResult JsonLinesLog::retry() {
    return drain();
}

JsonLogResult JsonLinesLog::sync() {
    JsonLogResult result;
    if (m_fd >= 0) {
        result.path = (m_folder / m_openName).string();
        if (m_unsynced && ::fdatasync(m_fd) != 0) {
            result.written = false;
            result.reason = std::strerror(errno);
        }
        m_unsynced = false;
        ::close(m_fd);
        m_fd = -1;
        m_openName.clear();
    }
    return result;
}

std::string JsonLinesLog::writeWaitingTo(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::strerror(errno);
    }
    int error = 0;
    for (const Waiting& waiting : m_waiting) {
        size_t done = 0;
        while (error == 0 && done < waiting.line.size()) {
            const ssize_t n = ::write(fd, waiting.line.data() + done, waiting.line.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
            } else {
                done += static_cast<size_t>(n);
            }
        }
        if (error != 0) {
            break;
        }
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    if (error != 0) {
        return std::strerror(error);
    }
    m_waiting.clear();
    return {};
}

} // namespace kavetra
