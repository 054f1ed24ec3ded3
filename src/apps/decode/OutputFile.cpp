#include "apps/decode/OutputFile.h"

#include "apps/decode/Messages.h"
#include "core/io/SystemError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kavetra::cli {

namespace {

namespace fs = std::filesystem;

// The temporary files being written, for the signal handler: an interrupted run must not leave
// them behind. A run writes at most a few outputs at once (--all writes all of them together).
constexpr int maxPending = 8;
char pendingTemporaries[maxPending][4096];

extern "C" void removePendingTemporaries(int signal) {
    for (auto& pending : pendingTemporaries) {
        if (pending[0] != '\0') {
            ::unlink(pending);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installHandlers() {
    static bool handlersInstalled = false;
    if (handlersInstalled) {
        return;
    }
    handlersInstalled = true;
    // SIGPIPE too: with several outputs open at once, standard output read by a pipeline that
    // ends early (| head) must not leave the others' temporary files.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        // Keep a signal that the caller chose to ignore ignored.
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            action = {};
            action.sa_handler = removePendingTemporaries;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    }
}

// The slot that now names path, or -1 when none is free (or the path is too long).
int setPendingTemporary(const std::string& path) {
    installHandlers();
    if (path.size() >= sizeof pendingTemporaries[0]) {
        return -1;
    }
    for (int slot = 0; slot < maxPending; ++slot) {
        if (pendingTemporaries[slot][0] == '\0') {
            // The name is complete before its first byte makes the slot taken.
            std::memcpy(pendingTemporaries[slot] + 1, path.c_str() + 1, path.size());
            pendingTemporaries[slot][0] = path[0];
            return slot;
        }
    }
    return -1;
}

void clearPendingTemporary(int slot) {
    if (slot >= 0) {
        pendingTemporaries[slot][0] = '\0';
    }
}

// A path through symbolic links whose last one dangles, followed to where the new file goes,
// so that the link stays and points at the written file.
fs::path danglingTarget(fs::path path) {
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

// How an output path is written.
struct Destination {
    // Devices, FIFOs and the like (/dev/stdout, a process substitution) are written into.
    bool inPlace = false;
    // The regular file that is replaced or created: links are resolved, so that they stay.
    fs::path target;
    // The replaced file's permissions, when there is one.
    std::optional<mode_t> mode;
    // A folder, which no output can be.
    bool isFolder = false;
};

Destination destinationOf(const std::string& path) {
    Destination destination;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        destination.target = danglingTarget(path);
        return destination;
    }
    if (S_ISDIR(info.st_mode)) {
        destination.isFolder = true;
        destination.target = path;
        return destination;
    }
    if (!S_ISREG(info.st_mode)) {
        destination.inPlace = true;
        destination.target = path;
        return destination;
    }
    std::error_code error;
    destination.target = fs::canonical(path, error);
    if (error) {
        destination.target = path;
    }
    destination.mode = info.st_mode & 07777;
    return destination;
}

fs::path folderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

OutputFile::~OutputFile() {
    discard();
}

std::string OutputFile::precheck(const std::string& path) {
    if (path == "-") {
        return {};
    }
    const Destination destination = destinationOf(path);
    if (destination.isFolder) {
        return systemErrorText(EISDIR);
    }
    const fs::path& checked =
        destination.inPlace ? destination.target : folderOf(destination.target);
    if (::access(checked.c_str(), destination.inPlace ? W_OK : W_OK | X_OK) != 0) {
        return systemErrorText(errno);
    }
    return {};
}

bool OutputFile::open(const std::string& path) {
    discard();
    m_error.clear();
    if (path == "-") {
        m_fd = STDOUT_FILENO;
        m_ownsFd = false;
        return true;
    }
    const Destination destination = destinationOf(path);
    if (destination.isFolder) {
        return fail(EISDIR);
    }
    if (destination.inPlace) {
        m_fd = ::open(destination.target.c_str(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0) {
            return fail(errno);
        }
        m_ownsFd = true;
        return true;
    }

    // GCC 12 warns falsely about "." + string, so the name is built by appends.
    std::string name(".");
    name.append(destination.target.filename().string()).append(".XXXXXX");
    std::string pattern = folderOf(destination.target) / name;
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) {
        return fail(errno);
    }
    m_ownsFd = true;
    m_temporaryPath = pattern;
    m_targetPath = destination.target.string();
    m_pendingSlot = setPendingTemporary(m_temporaryPath);
    // A replaced file keeps its permissions; a new one gets those of any new file.
    if (::fchmod(m_fd, destination.mode.value_or(newFileMode())) != 0) {
        return fail(errno);
    }
    return true;
}

bool OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool OutputFile::commit() {
    if (m_fd < 0) {
        return fail(EBADF);
    }
    if (m_ownsFd) {
        const int fd = m_fd;
        m_fd = -1;
        m_ownsFd = false;
        if (::close(fd) != 0) {
            return fail(errno);
        }
    } else {
        m_fd = -1;
    }
    if (!m_temporaryPath.empty()) {
        if (::rename(m_temporaryPath.c_str(), m_targetPath.c_str()) != 0) {
            return fail(errno);
        }
        m_temporaryPath.clear();
        clearPendingTemporary(m_pendingSlot);
        m_pendingSlot = -1;
    }
    return true;
}

bool OutputFile::fail(int errorNumber) {
    m_error = systemErrorText(errorNumber);
    discard();
    return false;
}

void OutputFile::discard() {
    if (m_ownsFd && m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_ownsFd = false;
    if (!m_temporaryPath.empty()) {
        ::unlink(m_temporaryPath.c_str());
        m_temporaryPath.clear();
        clearPendingTemporary(m_pendingSlot);
        m_pendingSlot = -1;
    }
}

} // namespace kavetra::cli
