/*
 * Finds the newest daily KISS log by its name and measures the fragment after its last FEND,
 * reading only the file's final bytes rather than the whole log.
 */
#include "core/receive/KissLogTail.h"

#include "core/io/FileDescriptor.h"
#include "core/io/ReadWrite.h"
#include "core/kiss/Kiss.h"
#include "core/telemetry/DailyLogNames.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace kavetra {

namespace {

// Longer than any frame the station writes: a beacon escaped throughout is under 200 bytes.
constexpr std::uint64_t lookedAt = 4096;

} // namespace

std::optional<std::filesystem::path> newestDailyKissLog(const std::filesystem::path& folder) {
    std::optional<std::filesystem::path> newest;
    std::error_code error;
    // A directory error ends the scan, keeping whatever newest log was already seen; a folder that
    // cannot be opened yields none.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // yyyy-MM-dd_kavetra.kss: the names sort as the days do.
        if (name.size() == 10 + dailyKissLogEnding.size() && name.ends_with(dailyKissLogEnding) &&
            (!newest || name > newest->filename().string())) {
            newest = it->path();
        }
    }
    return newest;
}

std::optional<KissLogTail> cutKissLogTail(const std::filesystem::path& log) {
    const FileDescriptor file = FileDescriptor::open(log, O_RDONLY).file;
    struct stat info {};
    // An unopenable, non-regular or empty file gives no tail.
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Example: a 10,000-byte log reads 4096 bytes from offset 5904; a 300-byte log is read whole
    // from offset 0.
    const std::uint64_t length = size < lookedAt ? size : lookedAt;
    std::string tail(length, '\0');
    const IoResult read = readAllAt(file.get(), tail.data(), tail.size(), size - length);
    // A short or failed read gives none rather than measuring a partial buffer.
    if (!read.ok() || read.bytes != length) {
        return std::nullopt;
    }
    const size_t lastFend = tail.rfind(static_cast<char>(FEND));
    // A log ending exactly on a FEND was written whole.
    if (lastFend == tail.size() - 1) {
        return std::nullopt;
    }
    KissLogTail cut;
    cut.noFendSeen = lastFend == std::string::npos;
    // Example: 4096 bytes with the last FEND at index 4090 gives cutBytes 5, the bytes at 4091 to
    // 4095.
    cut.cutBytes = cut.noFendSeen ? length : length - lastFend - 1;
    return cut;
}

} // namespace kavetra
