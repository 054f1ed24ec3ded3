#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavetra {

// What a transfer did: the bytes it moved, and the errno that stopped it (0 when none).
struct IoResult {
    size_t bytes = 0;
    int error = 0;

    bool ok() const { return error == 0; }
};

// The transfers every file and pipe of the program goes through. Each goes on after a signal
// interrupted it (EINTR) and after a short transfer, so that a signal handler (the station's,
// a debugger's) never makes a write fail or lose its tail.

// Writes all of `bytes`. A write that makes no progress is reported as ENOSPC; what was
// written before a failure is in `bytes` of the result.
IoResult writeAll(int fd, std::string_view bytes);
// The same at `offset`, without moving the file position (pwrite).
IoResult writeAllAt(int fd, std::string_view bytes, std::uint64_t offset);

// One read of up to `size` bytes: fewer at the end of a pipe's or socket's present data, 0 at
// the end of the input.
IoResult readSome(int fd, char* buffer, size_t size);
// Reads until `size` bytes or the end of the input: fewer bytes and no error mean the end.
IoResult readAll(int fd, char* buffer, size_t size);
// The same at `offset`, without moving the file position (pread).
IoResult readAllAt(int fd, char* buffer, size_t size, std::uint64_t offset);
// Appends everything up to the end of the input to `out`.
IoResult readToEnd(int fd, std::string& out);

// fdatasync and fsync, tried again after EINTR: 0 or the errno of the failure.
int syncData(int fd);
int syncAll(int fd);

} // namespace kavetra
