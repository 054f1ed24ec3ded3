#include "core/view/LoadSummary.h"

#include "core/view/CountedText.h"

#include <algorithm>

namespace kavetra {

void LoadSummary::add(FileFormat format, const ImportResult& result) {
    ++files;
    const std::int64_t records = result.recordsAdded;
    cutShort += result.shortPayloads;
    // A line of another format is stored as a record, but it was no beacon.
    complete += std::max<std::int64_t>(records - result.shortPayloads - result.foreignLines, 0);
    notStored += result.notStored;
    if (format == FileFormat::TextDump) {
        textDumps = true;
    } else {
        beaconFiles = true;
        // Every frame or line that became no record and was not refused by the full store.
        notBeacons +=
            result.foreignLines +
            std::max<std::int64_t>(
                result.framesRead - records - result.notStored - result.timestampFrames, 0);
    }
}

std::string LoadSummary::text() const {
    std::string what;
    if (textDumps && !beaconFiles) {
        what = counted(complete, "block", "blocks");
    } else if (beaconFiles && !textDumps) {
        what = counted(complete, "beacon", "beacons");
    } else {
        what = counted(complete, "record", "records");
    }
    std::string text = counted(files, "file", "files") + " read: " + what + ", " +
                       std::to_string(cutShort) + " cut short";
    if (beaconFiles) {
        text += ", " + counted(notBeacons, "frame not a beacon", "frames not beacons");
    }
    return text + ", " + std::to_string(notStored) + " not stored";
}

} // namespace kavetra
