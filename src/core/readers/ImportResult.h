#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavetra {

class ByteSource;

enum class ImportStatus {
    // The whole file was read.
    Ok,
    // The file could not be opened or not a byte of it could be read; nothing was added.
    CannotOpen,
    // The reader stopped at a failure of the file's content (text dumps); see message.
    Failed,
    // Reading failed part-way (a device or network error); what was read before stays.
    ReadError,
};

// What one file reader did. Readers never show anything: the window and the command-line tool
// turn this into messages.
struct ImportResult {
    ImportStatus status = ImportStatus::Ok;
    // Records appended to the store from this file.
    std::int64_t recordsAdded = 0;
    // Beacons or blocks that the full store refused.
    std::int64_t notStored = 0;
    // KISS frames, CSV lines or text dump blocks met in the file.
    std::int64_t framesRead = 0;
    // Of the KISS frames: receive timestamps (command 9) that were no beacon.
    std::int64_t timestampFrames = 0;
    // Of the CSV lines that filled a whole payload: those without the export's shape (a time,
    // "|", hexadecimal digits), such as the lines of a file of another format. They are
    // stored as every line is, but they were no beacon. (Short ones count as shortPayloads.)
    std::int64_t foreignLines = 0;
    // Records whose payload ended before its last value: they hold what was there.
    std::int64_t shortPayloads = 0;
    // Text lines longer than maxLineLength, of which only the start was read.
    std::int64_t linesCut = 0;
    // KISS logs: the bytes of a last frame that the end of the file cut off (no closing FEND,
    // too short for a beacon): a writer stopped mid-frame. Skipped.
    std::int64_t cutFrameBytes = 0;
    // Text dumps number their failures; 0 otherwise.
    int errorNumber = 0;
    // The text for the user when status is not Ok.
    std::string message;
    // The system's reason when the file could not be opened or read ("Permission denied").
    std::string reason;

    bool ok() const { return status == ImportStatus::Ok; }
    bool storeFull() const { return notStored > 0; }

    static ImportResult cannotOpen(std::string_view name, std::string_view reason);

    // Takes over a failure of the source the file was read from, if any: CannotOpen when not a
    // byte could be read, else ReadError.
    void noteFailureOf(const ByteSource& source);
};

} // namespace kavetra
