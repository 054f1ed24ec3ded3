#include "core/io/AppendFile.h"

#include "core/io/ReadWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavetra {

OpenedFile openForAppend(const std::filesystem::path& path, mode_t mode) {
    return FileDescriptor::open(path, O_WRONLY | O_APPEND | O_CREAT, mode);
}

int appendWhole(int fd, std::string_view bytes) {
    const IoResult result = writeAll(fd, bytes);
    if (!result.ok() && result.bytes > 0) {
        // Written again whole later: what got in now would stand in front of it as a torn
        // copy. The file is measured only now, so that an append that works costs one write.
        struct stat info {};
        const auto written = static_cast<off_t>(result.bytes);
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= written) {
            (void)::ftruncate(fd, info.st_size - written);
        }
    }
    return result.error;
}

int syncWritten(int fd) {
    const int error = syncData(fd);
    return error == EINVAL || error == EROFS ? 0 : error;
}

int appendAndSync(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                  mode_t mode) {
    auto [file, opened] = openForAppend(path, mode);
    if (opened != 0) {
        return opened;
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
