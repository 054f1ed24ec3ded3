#pragma once

#include "core/archive/ArchiveLines.h"
#include "core/archive/ArchiveRecord.h"
#include "core/readers/ImportResult.h"
#include "core/readers/InputFile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavetra {

// What an archive run reads and where its records go.
struct ArchiveRequest {
    // In the order they are read.
    std::vector<InputFile> inputs;
    bool sort = false;
    // The window within which a copy of a beacon is left out; none: nothing is left out.
    std::optional<long long> dedupeMilliseconds;
    // Receive time bounds in milliseconds since 1970 (UTC): since inclusive, until exclusive.
    std::optional<long long> sinceMilliseconds;
    std::optional<long long> untilMilliseconds;
    // Read ahead as little as keeps the run going, not as much as keeps every processor busy:
    // for a program that answers many requests at once.
    bool leanReading = false;

    // Text outputs written as records come (any of them may be missing) ...
    ArchiveLines::Sinks lines;
    CsvColumns csvColumns = CsvColumns::Window;
    std::string decimalSeparator = ".";
    // The satellite's position at each record's receive time, in the CSV table's position
    // columns and the JSON lines' `position`; none: neither. Outlives the run.
    const orbit::RecordPositions* positions = nullptr;
    // ... or, without any, every record that passes, in output order; false: it was not taken
    // (a full store), and is counted.
    std::function<bool(const ArchiveRecord&)> takeRecord;
    // Without a diagnostic sink: the diagnostic lines are gathered into the outcome.
    bool gatherDiagnostics = false;
    // Every record that goes out (to the lines or takeRecord) with its number, on the thread
    // that runs the archive. A sorted run that starts again as a merge numbers from 1 again.
    std::function<void(const ArchiveRecord&, long long)> seeRecord;
    // With positions: the readers work out each record's position into ArchiveRecord::position
    // (in parallel), for seeRecord.
    bool recordPositions = false;
    // The record numbered this (from 1) is kept in the outcome; 0: none.
    long long keptRecordNumber = 0;
    // The temporary files of a sort may hold this much in memory before a sorted stretch goes
    // to a file; 0: no limit.
    size_t sortMemoryLimit = 0;
};

// What the program that runs the archive hears while it runs.
class ArchiveEvents {
public:
    virtual ~ArchiveEvents() = default;
    // An input was read to its end (or failed: a result that cannot be opened or read ends the
    // run after this).
    virtual void inputRead(const InputFile& /*input*/, const ImportResult& /*result*/) {}
    // After each batch: inputs done, records read, bytes of the inputs read.
    virtual void progress(size_t /*inputsDone*/, long long /*records*/, std::uint64_t /*bytes*/) {}
};

struct ArchiveOutcome {
    enum class Ending {
        Complete,
        // An input could not be opened or read to its end: `failedInput`, `reason`.
        InputFailed,
        // A temporary file of the sort failed: `reason`.
        SortFailed,
        // An output's sink refused bytes (its owner knows why); the run stopped there.
        OutputFailed,
    };
    Ending ending = Ending::Complete;
    std::string reason;
    std::optional<InputFile> failedInput;

    // Records that went out (or to takeRecord), copies left out, records outside the bounds,
    // records that takeRecord refused.
    long long written = 0;
    long long duplicates = 0;
    long long outsideBounds = 0;
    long long beaconsNotTaken = 0;
    long long blocksNotTaken = 0;
    std::optional<TelemetryRecord> keptRecord;
    std::string diagnostics;

    bool complete() const { return ending == Ending::Complete; }
};

// Reads the inputs in parallel and passes their records, in reading order, through the time
// bounds, the sort (in bounded memory) and the leaving out of copies, to the text outputs or
// to takeRecord. A sorted run whose outputs can be taken back writes records as they come while
// they come in order, and starts again as a merge when one does not.
ArchiveOutcome runArchive(const ArchiveRequest& request, ArchiveEvents& events);

} // namespace kavetra
