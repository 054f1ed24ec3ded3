#include "apps/decode/RunReport.h"

#include "core/telemetry/RecordStore.h"
#include "core/view/CountedText.h"

namespace kavetra::cli {

std::string summaryText(const RunCounts& counts) {
    std::string text = counted(counts.files, "file", "files") + ", " +
                       counted(counts.frames, "frame", "frames") + ", " +
                       counted(counts.records, "record", "records") + " (" +
                       std::to_string(counts.cutShort) + " cut short), " +
                       std::to_string(counts.notStored()) + " not stored";
    if (counts.bounded) {
        text += ", " + std::to_string(counts.outsideBounds) + " outside the time bounds";
    }
    if (counts.dedupe) {
        text += ", " + counted(counts.duplicates, "duplicate", "duplicates") + " left out";
    }
    return text;
}

std::string storeFullText(const RunCounts& counts) {
    std::string text =
        "the store is full (" + std::to_string(RecordStore::storeCapacity) + " records): ";
    if (counts.beaconsNotStored > 0) {
        text += counted(counts.beaconsNotStored, "beacon", "beacons");
    }
    if (counts.beaconsNotStored > 0 && counts.blocksNotStored > 0) {
        text += " and ";
    }
    if (counts.blocksNotStored > 0) {
        text += counted(counts.blocksNotStored, "block", "blocks");
    }
    text += counts.notStored() == 1 ? " was not stored" : " were not stored";
    text += " (--all writes every record)";
    return text;
}

} // namespace kavetra::cli
