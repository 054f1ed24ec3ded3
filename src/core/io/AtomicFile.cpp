#include "core/io/AtomicFile.h"

#include "core/io/ReadWrite.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kavetra {

namespace {

namespace fs = std::filesystem;

fs::path folderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// ".<name>.<six letters>": hidden, and named after the file it becomes.
fs::path temporaryName(const fs::path& target) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random(
        std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::string name(".");
    name.append(target.filename().string()).append(".");
    for (int k = 0; k < 6; ++k) {
        name.push_back(letters[random() % (sizeof letters - 1)]);
    }
    return folderOf(target) / name;
}

// A rename, or a file made, is durable only once its folder is.
int syncFolder(const fs::path& file) {
    const auto [folder, opened] = FileDescriptor::open(folderOf(file), O_RDONLY | O_DIRECTORY);
    if (opened != 0) {
        return opened;
    }
    // Some file systems cannot sync a folder at all; nothing is kept back from them then.
    const int error = syncAll(folder.get());
    return error == EINVAL ? 0 : error;
}

} // namespace

AtomicFile::~AtomicFile() {
    discard();
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_fd(std::move(other.m_fd)), m_target(std::move(other.m_target)),
      m_temporary(std::exchange(other.m_temporary, {})), m_durable(other.m_durable) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        m_fd = std::move(other.m_fd);
        m_target = std::move(other.m_target);
        // The temporary file has one owner: the moved-from writer must not remove it.
        m_temporary = std::exchange(other.m_temporary, {});
        m_durable = other.m_durable;
    }
    return *this;
}

int AtomicFile::open(const fs::path& path, const Options& options) {
    discard();
    m_target = linkTarget(path);
    m_durable = options.durable;
    struct stat old {};
    const bool replacing = ::stat(m_target.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        return EISDIR;
    }
    // A device or a FIFO cannot be replaced, only written into: the caller decides that.
    if (replacing && !S_ISREG(old.st_mode)) {
        return ENOTSUP;
    }
    // Made with its final permissions (the umask applies as to any new file): nobody can open
    // the new content before it is in place with the rights its owner chose.
    const mode_t mode = replacing && options.keepMode ? (old.st_mode & 07777) : options.newFileMode;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path temporary = temporaryName(m_target);
        OpenedFile opened = FileDescriptor::open(temporary, O_WRONLY | O_CREAT | O_EXCL, mode);
        if (opened.ok()) {
            m_fd = std::move(opened.file);
            m_temporary = std::move(temporary);
            break;
        }
        if (opened.error != EEXIST) {
            return opened.error;
        }
    }
    if (!m_fd) {
        return EEXIST;
    }
    // A kept mode is set exactly: the umask must not narrow what the old file allowed.
    if (replacing && options.keepMode && ::fchmod(m_fd.get(), mode) != 0) {
        const int error = errno;
        discard();
        return error;
    }
    return 0;
}

int AtomicFile::write(std::string_view bytes) {
    if (!m_fd) {
        return EBADF;
    }
    return writeAll(m_fd.get(), bytes).error;
}

int AtomicFile::commit() {
    if (!m_fd) {
        return EBADF;
    }
    int error = 0;
    if (m_durable) {
        error = syncAll(m_fd.get());
    }
    if (const int closed = m_fd.close(); error == 0) {
        error = closed;
    }
    if (error == 0) {
        error = putInPlace();
    }
    if (error != 0) {
        discard();
        return error;
    }
    m_temporary.clear();
    return m_durable ? syncFolder(m_target) : 0;
}

int AtomicFile::putInPlace() {
    if (!m_durable) {
        // ext4 treats a rename over an existing file as a request to write the new content out
        // now (its auto_da_alloc): for an output of a few hundred megabytes the rename takes tens
        // of milliseconds. Swapping the two names is just as atomic for readers and
        // leaves the writing to the kernel's own pace; the old content then goes under the
        // temporary name and is removed.
        int swapped = 0;
        do {
            swapped = ::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_target.c_str(),
                                  RENAME_EXCHANGE);
        } while (swapped != 0 && errno == EINTR);
        if (swapped == 0) {
            ::unlink(m_temporary.c_str());
            return 0;
        }
        // ENOENT: nothing to swap with, a plain rename creates it. EINVAL, ENOSYS: a file
        // system or kernel that cannot swap. Anything else (EIO, ENOSPC, EROFS, ...) is the
        // disk failing, which a plain rename would only hide.
        if (const int error = errno; error != ENOENT && error != EINVAL && error != ENOSYS) {
            return error;
        }
    }
    while (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

void AtomicFile::discard() noexcept {
    m_fd.reset();
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

int replaceFile(const fs::path& path, std::string_view bytes, const AtomicFile::Options& options) {
    AtomicFile file;
    if (const int error = file.open(path, options); error != 0) {
        return error;
    }
    if (const int error = file.write(bytes); error != 0) {
        return error;
    }
    return file.commit();
}

int replaceFile(const fs::path& path, std::string_view bytes) {
    return replaceFile(path, bytes, AtomicFile::Options{});
}

std::filesystem::path linkTarget(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            return path;
        }
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            return path;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

} // namespace kavetra
