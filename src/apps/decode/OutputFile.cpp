#include "apps/decode/OutputFile.h"

#include "core/io/AtomicFile.h"
#include "core/io/ReadWrite.h"
#include "core/io/SystemError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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

// How an output path is written.
struct Destination {
    // Devices, FIFOs and the like (/dev/stdout, a process substitution) are written into.
    bool inPlace = false;
    // The regular file that is replaced or created: links are resolved, so that they stay.
    fs::path target;
    // A folder, which no output can be.
    bool isFolder = false;
};

Destination destinationOf(const std::string& path) {
    Destination destination;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        destination.target = linkTarget(path);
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
    return destination;
}

fs::path folderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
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
        m_standardOutput = true;
        return true;
    }
    // No sync: an output is complete or absent for its readers, and a run that a power loss
    // took back is simply run again.
    AtomicFile::Options options;
    options.durable = false;
    const int error = m_replacement.open(path, options);
    if (error == ENOTSUP) {
        OpenedFile device = FileDescriptor::open(path, O_WRONLY);
        m_device = std::move(device.file);
        return device.ok() ? true : fail(device.error);
    }
    if (error != 0) {
        return fail(error);
    }
    m_pendingSlot = setPendingTemporary(m_replacement.temporaryPath().string());
    return true;
}

int OutputFile::fd() const {
    if (m_standardOutput) {
        return STDOUT_FILENO;
    }
    return m_replacement.isOpen() ? m_replacement.fd() : m_device.get();
}

bool OutputFile::write(std::string_view bytes) {
    const int error = writeAll(fd(), bytes).error;
    return error == 0 || fail(error);
}

bool OutputFile::commit() {
    if (m_standardOutput) {
        m_standardOutput = false;
        return true;
    }
    if (m_device) {
        const int error = m_device.close();
        return error == 0 || fail(error);
    }
    if (!m_replacement.isOpen()) {
        return fail(EBADF);
    }
    const int error = m_replacement.commit();
    clearPendingTemporary(m_pendingSlot);
    m_pendingSlot = -1;
    return error == 0 || fail(error);
}

bool OutputFile::restart() {
    if (!m_replacement.isOpen()) {
        return fail(EBADF);
    }
    if (::ftruncate(m_replacement.fd(), 0) != 0 || ::lseek(m_replacement.fd(), 0, SEEK_SET) != 0) {
        return fail(errno);
    }
    return true;
}

bool OutputFile::fail(int errorNumber) {
    m_error = systemErrorText(errorNumber);
    discard();
    return false;
}

void OutputFile::discard() {
    m_standardOutput = false;
    m_device.reset();
    m_replacement.discard();
    clearPendingTemporary(m_pendingSlot);
    m_pendingSlot = -1;
}

} // namespace kavetra::cli
