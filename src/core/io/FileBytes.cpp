/*
 * Loads a whole file into a string and writes a string over a file, both through a FileDescriptor
 * that closes itself and the retrying transfers of ReadWrite.h.
 */
#include "core/io/FileBytes.h"

#include "core/io/FileDescriptor.h"
#include "core/io/ReadWrite.h"
#include "core/io/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kavetra {

std::optional<std::string> readFileBytes(const std::filesystem::path& path) {
    const FileDescriptor file = FileDescriptor::open(path, O_RDONLY).file;
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    struct stat info {};
    // Only a regular file's size tells how much will be read; for a pipe, a device or a failed
    // fstat the string just grows as it reads.
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.reserve(static_cast<size_t>(info.st_size));
    }
    if (!readToEnd(file.get(), bytes).ok()) {
        return std::nullopt;
    }
    return bytes;
}

int writeFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    auto [file, opened] = FileDescriptor::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (opened != 0) {
        return opened;
    }
    const IoResult written = writeAll(file.get(), bytes);
    const int closed = file.close();
    // The write's errno outranks the close's, and the descriptor is closed either way; after a
    // complete write, a close that fails is still reported.
    return written.ok() ? closed : written.error;
}

} // namespace kavetra
