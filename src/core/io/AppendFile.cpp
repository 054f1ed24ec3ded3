#include "core/io/AppendFile.h"

#include "core/io/ReadWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kavetra {

FileDescriptor openForAppend(const std::filesystem::path& path, mode_t mode) {
    return FileDescriptor::open(path, O_WRONLY | O_APPEND | O_CREAT, mode);
}

int appendWhole(int fd, std::string_view bytes) {
    const off_t before = ::lseek(fd, 0, SEEK_END);
    const IoResult result = writeAll(fd, bytes);
    if (!result.ok() && result.bytes > 0 && before >= 0) {
        // Written again whole later: what got in now would stand in front of it as a torn copy.
        (void)::ftruncate(fd, before);
    }
    return result.error;
}

int syncWritten(int fd) {
    if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        return errno;
    }
    return 0;
}

int appendAndSync(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                  mode_t mode) {
    FileDescriptor file = openForAppend(path, mode);
    if (!file) {
        return errno;
    }
    int error = 0;
    for (const std::string_view piece : pieces) {
        if ((error = writeAll(file.get(), piece).error) != 0) {
            break;
        }
    }
    if (error == 0) {
        error = syncWritten(file.get());
    }
    if (const int closed = file.close(); error == 0) {
        error = closed;
    }
    return error;
}

} // namespace kavetra
