#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kavetra {

// The end of a daily KISS log that the writer left in the middle of a frame: a log written
// whole always ends with a FEND, so bytes after the last one are a frame cut short, the
// signature of a crash, a kill or a power cut while it was written. Such a fragment is harmless
// to what follows: the next frame begins with a FEND, which closes the fragment as a frame too
// short to be a beacon, and every reader skips it.
struct KissLogTail {
    // The bytes after the last FEND (at most what was looked at).
    std::uint64_t cutBytes = 0;
    // No FEND among the last bytes looked at: cutBytes is a lower bound.
    bool noFendSeen = false;
};

// The newest daily KISS log (by its name, yyyy-MM-dd_kavetra.kss) in `folder`, if any.
std::optional<std::filesystem::path> newestDailyKissLog(const std::filesystem::path& folder);

// The cut tail of `log`; none when it ends with a FEND, is empty or cannot be read.
std::optional<KissLogTail> cutKissLogTail(const std::filesystem::path& log);

} // namespace kavetra
