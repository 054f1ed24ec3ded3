#pragma once

#include <filesystem>
#include <sys/types.h>

namespace kavetra {

struct OpenedFile;

// An open file descriptor that closes itself: moved, never copied, so that exactly one owner
// closes it, on every path out of a function.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    // Takes ownership of `fd` (-1: none).
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    ~FileDescriptor() { reset(); }

    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // open(2) with O_CLOEXEC added: no program we start inherits our files.
    static OpenedFile open(const std::filesystem::path& path, int flags, mode_t mode = 0666);

    int get() const noexcept { return m_fd; }
    bool isOpen() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return isOpen(); }

    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the descriptor held (its error is lost) and holds `fd` instead.
    void reset(int fd = -1) noexcept;
    // Closes now: 0, or the errno of a close that failed (a write-back error of NFS, say). The
    // descriptor is gone either way: Linux frees it even when close is interrupted.
    int close() noexcept;

private:
    int m_fd = -1;
};

// What an open(2) gave: the descriptor, or the errno that kept the file from being opened.
struct OpenedFile {
    FileDescriptor file;
    int error = 0;

    bool ok() const { return error == 0; }
};

} // namespace kavetra
