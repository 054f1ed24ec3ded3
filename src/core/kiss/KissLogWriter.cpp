/*
 * Appends a received chunk to the day's KISS log, with a timestamp frame written ahead of it, and
 * reports the outcome as a failure kind and a status line. The file is opened anew for each chunk
 * and closed before the function returns. Errno values are sorted into the few kinds that
 * kissLogFailureMessage has words for.
 */
#include "core/kiss/KissLogWriter.h"

#include "core/io/FileDescriptor.h"
#include "core/io/ReadWrite.h"
#include "core/kiss/Kiss.h"
#include "core/telemetry/DailyLogNames.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>

namespace kavetra {

// ENOENT and ENOTDIR mean the file or a folder on its path is missing; any errno not listed here
// is Other.
KissLogFailure kissLogFailureOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return KissLogFailure::FileNotFound;
    case EBUSY:
    case ETXTBSY:
        return KissLogFailure::FileAlreadyOpen;
    case EROFS:
    case ENOSPC:
    case EIO:
    case ENXIO:
    case ENODEV:
    case EDQUOT:
        return KissLogFailure::DiskNotReady;
    default:
        return KissLogFailure::Other;
    }
}

std::string_view kissLogFailureMessage(KissLogFailure failure) {
    switch (failure) {
    case KissLogFailure::FileNotFound:
        return "File Not Found";
    case KissLogFailure::FileAlreadyOpen:
        return "File Already Open";
    case KissLogFailure::DiskNotReady:
        return "Disk Not Ready";
    case KissLogFailure::None:
    case KissLogFailure::Other:
        break;
    }
    // None and Other give an empty message, so a caller shows words only for the three named
    // kinds.
    return {};
}

namespace {

// Writes and flushes, so that a full or failing disk shows up at the step that caused it.
bool writeAll(std::FILE* file, std::string_view bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fflush runs even when fwrite fell short, so the bytes already buffered are still pushed out;
    // both must succeed.
    return std::fflush(file) == 0 && written;
}

} // namespace

std::string_view KissLogResult::failureMessage() const {
    return kissLogFailureMessage(failure);
}

// The frame is FEND, the timestamp command, the text as given, then FEND: a 19-character text
// makes a 22-byte frame.
std::string timestampFrame(std::string_view receiveTimeText) {
    std::string frame;
    frame.reserve(receiveTimeText.size() + 3);
    frame.push_back(static_cast<char>(FEND));
    frame.push_back(static_cast<char>(timestampCommand));
    frame.append(receiveTimeText);
    frame.push_back(static_cast<char>(FEND));
    return frame;
}

bool writeTimestampFrame(std::FILE* file, std::string_view receiveTimeText) {
    return writeAll(file, timestampFrame(receiveTimeText));
}

KissLogResult appendToKissLog(const std::filesystem::path& folder, std::string_view chunk,
                              std::string_view receiveTimeText,
                              std::chrono::system_clock::time_point now) {
    KissLogResult result;
    // The file name depends on now, so the chunks of one day go into one file.
    result.path = (folder / dailyKissLogName(now)).string();

    // Each step that fails is skipped and the next one still runs; the first failure is the
    // one reported.
    const auto noteFailure = [&result](int error) {
        if (result.failure == KissLogFailure::None) {
            result.failure = kissLogFailureOf(error);
        }
    };
    // O_APPEND puts each write at the file's end as it stands at that moment; O_CREAT creates the
    // file when it is missing.
    if (auto [file, opened] =
            FileDescriptor::open(result.path, O_WRONLY | O_APPEND | O_CREAT, 0666);
        opened != 0) {
        noteFailure(opened);
    } else {
        if (const IoResult frame = writeAll(file.get(), timestampFrame(receiveTimeText));
            !frame.ok()) {
            noteFailure(frame.error);
        }
        // The chunk is still written after a failed timestamp frame, and the close runs after both
        // writes, so its errno counts only when both writes succeeded.
        if (const IoResult written = writeAll(file.get(), chunk); !written.ok()) {
            noteFailure(written.error);
        }
        if (const int closed = file.close(); closed != 0) {
            noteFailure(closed);
        }
    }

    // The status line always tells where the chunk went, and never claims a failed write.
    char digits[24];
    // to_chars writes no terminator, and 24 chars hold any 64-bit count. With 512 bytes, the line
    // reads "512 bytes has been added to" and then the path.
    const auto end = std::to_chars(digits, digits + sizeof digits, chunk.size()).ptr;
    result.statusText.assign(digits, static_cast<size_t>(end - digits));
    result.statusText += result.failure == KissLogFailure::None ? " bytes has been added to "
                                                                : " bytes could not be added to ";
    result.statusText += result.path;
    return result;
}

} // namespace kavetra
