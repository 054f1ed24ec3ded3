#pragma once

#include "apps/decode/DecodePlan.h"
#include "apps/decode/Messages.h"
#include "core/readers/ImportResult.h"
#include "core/readers/InputFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kavetra::cli {

// What a run read and wrote, for its summary line.
struct RunCounts {
    std::int64_t files = 0;
    std::int64_t frames = 0;
    std::int64_t records = 0;
    std::int64_t cutShort = 0;
    std::int64_t beaconsNotStored = 0;
    std::int64_t blocksNotStored = 0;
    // Shown only when the run left records out that way.
    bool dedupe = false;
    std::int64_t duplicates = 0;
    bool bounded = false;
    std::int64_t outsideBounds = 0;

    std::int64_t notStored() const { return beaconsNotStored + blocksNotStored; }
};

// "2 files, 20 frames, 20 records (0 cut short), 0 not stored", and what was left out.
std::string summaryText(const RunCounts& counts);

// Why the exit status is 3: how many beacons and blocks the full store refused.
std::string storeFullText(const RunCounts& counts);

// An input that could not be opened or read to its end: the run ends without output.
inline bool inputUnreadable(const ImportResult& result) {
    return result.status == ImportStatus::CannotOpen || result.status == ImportStatus::ReadError;
}
// "FILE: reason; no output was written": an output that misses a file, or part of one, is not
// written, and an old one stays as it was.
void reportUnreadable(const Messages& messages, std::string_view input, std::string_view reason);

// One input read: counted (files, frames, cut short, not stored) and told (a failure, lines cut
// off, nothing found). The exit status it calls for.
int reportInput(const Messages& messages, const InputFile& input, const ImportResult& result,
                RunCounts& counts);

// Whether the record of --record was read; told when not.
bool recordReached(const Messages& messages, const DecodePlan& plan, long long records);

// The end of a run: the store's refusals told (even when quiet: they are why the status is
// 3) and the summary. The run's exit status.
int finishRun(const Messages& messages, const RunCounts& counts, int status);

} // namespace kavetra::cli
