#pragma once

#include "core/archive/ArchiveRecord.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kavetra {

// Puts records in order of receive time, stably: records of equal time (and records without a
// readable time, which come first) keep the order in which they were added.
//
// It holds the records. With a memory limit, each time the held records reach it they are sorted
// and written to a temporary file in $TMPDIR (or /tmp), and finish() merges those files: memory
// stays bounded whatever the number of records. Records that come in time order are not sorted;
// once the first file is begun, those that keep coming in order are written to its end at once.
// The files are removed from the folder as soon as they are created, so that nothing is left
// behind even when the run is killed.
// What a step of the sort did.
struct SortStep {
    // "<the temporary files' folder>: <the system's reason>" after a failure of a temporary file
    // (every later step fails the same); empty otherwise.
    std::string error;
    // finish() ended before the last record because `take` said so.
    bool stopped = false;

    bool ok() const { return error.empty() && !stopped; }
};

class RecordSorter {
public:
    // 0: no limit, nothing is written to files.
    explicit RecordSorter(size_t memoryLimitBytes = 0);
    ~RecordSorter();
    RecordSorter(const RecordSorter&) = delete;
    RecordSorter& operator=(const RecordSorter&) = delete;

    SortStep add(const ArchiveRecord& record);

    // Hands every record to `take` in order, until take returns false.
    SortStep finish(const std::function<bool(ArchiveRecord&)>& take);

    // Whether every record so far came in order of receive time, so that the order in which
    // they were added is already the order finish() hands them on in.
    bool inOrder() const { return m_inOrder; }
    // Temporary files written so far.
    int runsWritten() const { return m_runsWritten; }

    class Run;

private:
    struct Held {
        ArchiveRecord record;
        std::uint64_t sequence = 0;
    };

    bool addRecord(const ArchiveRecord& record);
    bool finishRecords(const std::function<bool(ArchiveRecord&)>& take);
    SortStep stepOf(bool done) const;
    bool spill();
    // Hands the records of all runs to `take` in order; the runs are used up.
    bool mergeRuns(const std::function<bool(Held&)>& take);
    bool mergeIntoOneRun();
    void sortHeld();

    size_t m_limit;
    std::vector<Held> m_held;
    size_t m_heldCount = 0;
    size_t m_heldBytes = 0;
    std::uint64_t m_sequence = 0;
    // Whether every record so far came in order, and the time of the last one.
    bool m_inOrder = true;
    std::int64_t m_lastTime = std::numeric_limits<std::int64_t>::min();
    std::vector<std::unique_ptr<Run>> m_runs;
    int m_runsWritten = 0;
    // The failure of a temporary file, kept for the steps after it.
    std::string m_error;
};

} // namespace kavetra
