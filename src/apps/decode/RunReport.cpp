/*
 * Builds the counts and texts of a decode run's end: counting and warnings for each input, the
 * --record check, the store-full error and the summary line. reportInput adds each input's figures
 * into a RunCounts that the caller keeps. finishRun reads those counts afterwards, raises the exit
 * status for a full store and writes the summary.
 */
#include "apps/decode/RunReport.h"

#include "apps/decode/ExitStatus.h"
#include "core/io/TextLines.h"
#include "core/telemetry/RecordStore.h"
#include "core/view/CountedText.h"

namespace kavetra::cli {

// The bounds and duplicate parts appear only when the run used those filters.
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

// Names only the kinds with a nonzero count, joined by "and", and the verb follows the total: a
// single refused record takes "was", two or more take "were".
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

void reportUnreadable(const Messages& messages, std::string_view input, std::string_view reason) {
    messages.fileError(input, std::string(reason) + "; no output was written");
}

int reportInput(const Messages& messages, const InputFile& input, const ImportResult& result,
                RunCounts& counts) {
    int status = exitOk;
    ++counts.files;
    const bool textDump = input.format == FileFormat::TextDump;
    // Frames count both what was stored and what the full store refused.
    counts.frames += result.recordsAdded + result.notStored;
    counts.cutShort += result.shortPayloads;
    (textDump ? counts.blocksNotStored : counts.beaconsNotStored) += result.notStored;
    // A failure caused by a full store is not told here, because finishRun tells it once for the
    // whole run.
    if (result.status == ImportStatus::Failed && !result.storeFull()) {
        messages.fileError(input.name(), oneLine(result.message));
        status = exitFileFailure;
    }
    if (result.cutFrameBytes > 0) {
        messages.warning(input.name() + ": its last frame is cut off after " +
                         counted(result.cutFrameBytes, "byte", "bytes") +
                         " (its writer was stopped mid-frame); skipped");
    }
    if (result.linesCut > 0) {
        messages.warning(input.name() + ": " + counted(result.linesCut, "line was", "lines were") +
                         " longer than " + std::to_string(TextLineReader::maxLineLength >> 20) +
                         " MiB; only their start was read");
    }
    if (result.recordsAdded + result.notStored == 0) {
        messages.warning(input.name() + ": no " + (textDump ? "block" : "beacon") +
                         " found (a file of another satellite, or of another format?)");
    }
    return status;
}

bool recordReached(const Messages& messages, const DecodePlan& plan, long long records) {
    // There is nothing to tell without --record, or when at least that many records were read.
    if (!plan.recordGiven || plan.record <= records) {
        return true;
    }
    messages.error("--record " + std::to_string(plan.record) + ": " +
                   (records == 0
                        ? std::string("no records were read")
                        : "only " + counted(records, "record was", "records were") + " read") +
                   "; no output was written");
    return false;
}

int finishRun(const Messages& messages, const RunCounts& counts, int status) {
    if (counts.notStored() > 0) {
        messages.error(storeFullText(counts));
        // A full store sets its own status only when no other failure has already set one.
        if (status == exitOk) {
            status = exitStoreFull;
        }
    }
    messages.note(summaryText(counts));
    return status;
}

} // namespace kavetra::cli
