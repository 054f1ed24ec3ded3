#pragma once

#include <string>

namespace kavetra {

enum class ImportStatus {
    // The whole file was read.
    Ok,
    // The file could not be opened or read; nothing was added.
    CannotOpen,
    // The reader stopped at a failure of the file's content (text dumps); see message.
    Failed,
};

// What one file reader did. Readers never show anything: the window and the command-line tool
// turn this into messages.
struct ImportResult {
    ImportStatus status = ImportStatus::Ok;
    // Records appended to the store from this file.
    int recordsAdded = 0;
    // Beacons or blocks that the full store refused.
    int notStored = 0;
    // Text dumps number their failures; 0 otherwise.
    int errorNumber = 0;
    // The text for the user when status is not Ok.
    std::string message;

    bool ok() const { return status == ImportStatus::Ok; }
    bool storeFull() const { return notStored > 0; }

    static ImportResult cannotOpen(const std::string& path) {
        ImportResult result;
        result.status = ImportStatus::CannotOpen;
        result.message = "Cannot open " + path;
        return result;
    }
};

} // namespace kavetra
