#pragma once

#include "core/readers/FileFormat.h"
#include "core/readers/ImportResult.h"

#include <cstdint>
#include <string>

namespace kavetra {

// What one load read, summed over its files from the readers' results: the counts the
// command-line decoder prints, told to the user of the window after each load.
struct LoadSummary {
    std::int64_t files = 0;
    // Records whose payload was complete: beacons (or text dump blocks).
    std::int64_t complete = 0;
    // Records whose payload ended before its last value.
    std::int64_t cutShort = 0;
    // KISS frames or CSV lines that were no beacon (of the wrong length or kind); the receive
    // timestamps of a KISS log do not count.
    std::int64_t notBeacons = 0;
    // Beacons or blocks that the full store refused.
    std::int64_t notStored = 0;
    bool beaconFiles = false;
    bool textDumps = false;

    // A file that was read (whole or in part).
    void add(FileFormat format, const ImportResult& result);
    // "2 files read: 57 beacons, 1 cut short, 3 frames not beacons, 0 not stored".
    std::string text() const;
};

} // namespace kavetra
