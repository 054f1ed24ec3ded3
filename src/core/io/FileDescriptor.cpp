#include "core/io/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kavetra {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

OpenedFile FileDescriptor::open(const std::filesystem::path& path, int flags, mode_t mode) {
    // A signal may interrupt an open that waits (a FIFO, a slow network file system): the
    // open is tried again, as a transfer is.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    OpenedFile opened;
    if (fd < 0) {
        opened.error = errno;
    } else {
        opened.file.reset(fd);
    }
    return opened;
}

int FileDescriptor::release() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileDescriptor::reset(int fd) noexcept {
    if (m_fd >= 0 && m_fd != fd) {
        // Keep errno: a caller may still be about to report why something else failed.
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

int FileDescriptor::close() noexcept {
    if (m_fd < 0) {
        return 0;
    }
    const int result = ::close(release());
    return result != 0 && errno != EINTR ? errno : 0;
}

} // namespace kavetra
