#include "apps/station/PidFile.h"

#include "core/io/ReadWrite.h"
#include "core/io/SystemError.h"

#include <cerrno>
#include <charconv>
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
    const IoResult got = readAllAt(fd, text, sizeof text - 1, 0);
    if (!got.ok() || got.bytes == 0) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text, text + got.bytes, pid);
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
    auto [file, opened] = FileDescriptor::open(m_path, O_RDWR | O_CREAT, 0644);
    if (opened != 0) {
        m_error = fileErrorText(m_path, opened);
        return false;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(file.get(), F_OFD_SETLK, &lock) != 0) {
        const int reason = errno;
        if (reason == EAGAIN || reason == EACCES) {
            m_other = pidWritten(file.get());
            m_error = "another station uses " + stateFolder.string();
            if (m_other) {
                m_error += " (process " + std::to_string(*m_other) + ")";
            }
        } else {
            m_error = fileErrorText(m_path, reason);
        }
        return false;
    }
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(file.get(), 0) != 0) {
        m_error = fileErrorText(m_path, errno);
        return false;
    }
    if (const IoResult written = writeAllAt(file.get(), text, 0); !written.ok()) {
        m_error = fileErrorText(m_path, written.error);
        return false;
    }
    m_file = std::move(file);
    return true;
}

void PidFile::release() {
    if (!m_file) {
        return;
    }
    // Removed while the lock is still held, so that no other station's file is removed.
    ::unlink(m_path.c_str());
    m_file.reset();
}

std::optional<pid_t> PidFile::runningStation(const std::filesystem::path& stateFolder) {
    const std::filesystem::path path = stateFolder / fileName;
    const FileDescriptor file = FileDescriptor::open(path, O_RDONLY).file;
    if (!file) {
        return std::nullopt;
    }
    struct flock holder = wholeFile(F_WRLCK);
    if (::fcntl(file.get(), F_OFD_GETLK, &holder) == 0 && holder.l_type != F_UNLCK) {
        // 0: a station that has just taken the lock and not yet written its id.
        return pidWritten(file.get()).value_or(0);
    }
    return std::nullopt;
}

} // namespace kavetra
