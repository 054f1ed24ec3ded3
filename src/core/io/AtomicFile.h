#pragma once

#include "core/io/FileDescriptor.h"

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace kavetra {

// A file replaced whole: the new content is written to a temporary file in the same folder,
// synced, and renamed over the old one, whose folder is then synced. Readers see the old file
// or the new one, never a part; a failed write, a full disk, a kill -9 or a power loss leave
// the old file as it was. A symbolic link is followed, so that it stays and points at the new
// file.
class AtomicFile {
public:
    struct Options {
        // The permissions of a file that did not exist yet, before the umask.
        mode_t newFileMode = 0666;
        // A replaced file keeps its permissions (an output its owner made private stays so).
        bool keepMode = true;
        // Sync the file and its folder: without it the replacement is still all or nothing
        // for readers, but a power loss may take it back (or, on some file systems, leave
        // the file empty). Without it the new file swaps names with the old one, which is
        // then removed, instead of being renamed over it (see commit()).
        bool durable = true;
    };

    AtomicFile() = default;
    // Removes the temporary file of a write that was not committed.
    ~AtomicFile();
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Begins the new content of `path`: 0, or the errno of creating the temporary file
    // (EISDIR when `path` is a folder, ENOTSUP when it is a device or a FIFO, which is never
    // replaced).
    int open(const std::filesystem::path& path, const Options& options);
    int open(const std::filesystem::path& path) { return open(path, Options{}); }
    // Appends to the new content: 0 or the errno. After a failure only discard() is left.
    int write(std::string_view bytes);
    // Puts the new content in place: 0, or the errno of the step that failed (the old file
    // stays then, and the temporary file is gone).
    int commit();
    // Drops the new content; the old file stays.
    void discard() noexcept;

    bool isOpen() const { return m_fd.isOpen(); }
    // For writers that fill the file themselves (pwrite, a copy loop).
    int fd() const { return m_fd.get(); }
    // The file that commit() replaces: the path given, with its links followed.
    const std::filesystem::path& target() const { return m_target; }
    // Where the new content is meanwhile; empty when nothing is being written. (A program that
    // removes it when a signal ends it needs the name.)
    const std::filesystem::path& temporaryPath() const { return m_temporary; }

private:
    // Renames the temporary file to the target: 0 or the errno.
    int putInPlace();

    FileDescriptor m_fd;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    bool m_durable = true;
};

// The file a write to `path` really reaches: symbolic links followed, a dangling last one
// included, so that a replaced file keeps its link and the link points at the written file.
std::filesystem::path linkTarget(std::filesystem::path path);

// Replaces the file at `path` by `bytes` as AtomicFile does: 0 or the errno.
int replaceFile(const std::filesystem::path& path, std::string_view bytes,
                const AtomicFile::Options& options);
int replaceFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace kavetra
