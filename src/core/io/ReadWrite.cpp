/*
 * Wraps read, write, pread, pwrite, fdatasync and fsync in loops that retry after EINTR and carry
 * on after short transfers. The whole-buffer calls share transfer, which keeps a count of bytes
 * done and lets each lambda aim at the tail still left. readToEnd builds on readAll by growing its
 * string one piece at a time. readSome alone makes a single call and returns whatever it got.
 */
#include "core/io/ReadWrite.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace kavetra {

namespace {

// Runs `step` (a read or write of the part not yet done) until `size` bytes are done, the
// step says the end (0) or it fails with anything but EINTR. A write's 0 is no end but a
// device that takes nothing: endIsError turns it into ENOSPC.
template <typename Step> IoResult transfer(size_t size, bool endIsError, Step step) {
    IoResult result;
    // Stops once the count reaches size, so a size of 0 makes no system call at all.
    while (result.bytes < size) {
        const ssize_t n = step(result.bytes);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            break;
        }
        if (n == 0) {
            if (endIsError) {
                result.error = ENOSPC;
            }
            break;
        }
        // The count survives a later failure, so the caller knows how much of the buffer was moved
        // before the error.
        result.bytes += static_cast<size_t>(n);
    }
    return result;
}

off_t offsetAt(std::uint64_t offset, size_t done) {
    // Where the tail still to move begins: at offset 4096 with 100 bytes done, the next pread or
    // pwrite starts at 4196.
    return static_cast<off_t>(offset + done);
}

} // namespace

IoResult writeAll(int fd, std::string_view bytes) {
    return transfer(bytes.size(), true, [&](size_t done) {
        return ::write(fd, bytes.data() + done, bytes.size() - done);
    });
}

IoResult writeAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
    return transfer(bytes.size(), true, [&](size_t done) {
        return ::pwrite(fd, bytes.data() + done, bytes.size() - done, offsetAt(offset, done));
    });
}

IoResult readSome(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        // A short count or 0 is returned as it stands, unlike in readAll, which would go on
        // reading.
        if (n >= 0) {
            return {static_cast<size_t>(n), 0};
        }
        if (errno != EINTR) {
            return {0, errno};
        }
    }
}

IoResult readAll(int fd, char* buffer, size_t size) {
    return transfer(size, false,
                    [&](size_t done) { return ::read(fd, buffer + done, size - done); });
}

IoResult readAllAt(int fd, char* buffer, size_t size, std::uint64_t offset) {
    return transfer(size, false, [&](size_t done) {
        return ::pread(fd, buffer + done, size - done, offsetAt(offset, done));
    });
}

IoResult readToEnd(int fd, std::string& out) {
    constexpr size_t pieceSize = 64 * 1024;
    IoResult total;
    for (;;) {
        const size_t before = out.size();
        // The string grows by a full piece to read into and then shrinks to what arrived. A file
        // of 64 KiB plus 100 bytes makes one full piece, then a piece of 100 that ends the loop.
        out.resize(before + pieceSize);
        const IoResult piece = readAll(fd, out.data() + before, pieceSize);
        out.resize(before + piece.bytes);
        total.bytes += piece.bytes;
        // readAll stops short without an error only at the end of the input. A file of exactly 128
        // KiB therefore takes a third read, which returns 0 bytes.
        if (!piece.ok() || piece.bytes < pieceSize) {
            total.error = piece.error;
            return total;
        }
    }
}

int syncData(int fd) {
    // A sync interrupted by a signal is simply tried again; any other failure returns its errno.
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int syncAll(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

} // namespace kavetra
