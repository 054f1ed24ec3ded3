#pragma once

#include "core/io/FileDescriptor.h"

#include <filesystem>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace kavetra {

// Appending to the program's logs (the daily KISS log, the JSON lines log, the rejected
// beacons): a line or a frame stands whole in the file or not at all, so that a reader never
// meets a torn one and a writer that tries again does not repeat a part.

// Opens `path` for appending, created with `mode` (before the umask) when missing.
OpenedFile openForAppend(const std::filesystem::path& path, mode_t mode);

// Appends all of `bytes` to `fd`: 0, or the errno of the failure, after which the part that
// got in is cut off again (where the file can be cut: not a pipe).
int appendWhole(int fd, std::string_view bytes);

// Makes what was written to `fd` durable (fdatasync): 0 or the errno. A file that cannot be
// synced at all (a pipe, a special file: EINVAL; a read-only file system: EROFS) has nothing
// kept back, and so does not fail.
int syncWritten(int fd);

// Appends each of `pieces`, in order, to the file at `path` (created with `mode`), makes them
// durable and closes the file: 0, or the errno of the first step that failed.
int appendAndSync(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                  mode_t mode);

} // namespace kavetra
