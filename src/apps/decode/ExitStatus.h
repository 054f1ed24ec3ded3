#pragma once

namespace kavetra::cli {

// The exit statuses of kavetra-decode, as --help and the README list them.
enum ExitStatus : int {
    // Every file was read and every output written.
    exitOk = 0,
    // A file could not be read or written, or a text dump ended in a failure.
    exitFileFailure = 1,
    // The command line asked for something that cannot be done; nothing was read or written.
    exitUsage = 2,
    // The store was full: beacons or blocks were read but not stored, so outputs miss them.
    exitStoreFull = 3,
};

} // namespace kavetra::cli
