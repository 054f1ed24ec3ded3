#pragma once

#include <cstdint>
#include <string>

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

} // namespace kavetra::cli
