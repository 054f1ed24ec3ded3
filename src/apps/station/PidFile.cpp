#include "apps/station/PidFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace kavetra {

namespace {

// The whole file as an open-file-description lock: unlike a classic record lock it is not
// dropped when the process closes some other descriptor of the file, and it conflicts with a
// lock asked for through another descriptor of the same process.
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

std::optional<pid_t> pidWritten(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text, text + n, pid);
    if (error != std::errc() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

} // namespace

PidFile::~PidFile() {
    release();
}

bool PidFile::acquire(const std::filesystem::path& stateFolder) {
    release();
    m_path = stateFolder / fileName;
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_error = m_path.string() + ": " + std::strerror(errno);
        return false;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int reason = errno;
        if (reason == EAGAIN || reason == EACCES) {
            m_other = pidWritten(fd);
            m_error = "another station uses " + stateFolder.string();
            if (m_other) {
                m_error += " (process " + std::to_string(*m_other) + ")";
            }
        } else {
            m_error = m_path.string() + ": " + std::strerror(reason);
        }
        ::close(fd);
        return false;
    }
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        m_error = m_path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void PidFile::release() {
    if (m_fd < 0) {
        return;
    }
    // Removed while the lock is still held, so that no other station's file is removed.
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
}

std::optional<pid_t> PidFile::runningStation(const std::filesystem::path& stateFolder) {
    const std::filesystem::path path = stateFolder / fileName;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct flock holder = wholeFile(F_WRLCK);
    std::optional<pid_t> running;
    if (::fcntl(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
        // 0: a station that has just taken the lock and not yet written its id.
        running = pidWritten(fd).value_or(0);
    }
    ::close(fd);
    return running;
}

} // namespace kavetra
