#pragma once

#include "core/orbit/RecordPositions.h"
#include "core/readers/InputFile.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavetra {

// What /api/records is asked: the records received in [since, until) (ms since 1970, none:
// open), as JSON lines or CSV, the CSV with the receive-time column `rx` or without.
struct RecordsQuery {
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    bool csv = false;
    bool rxColumn = false;
    // The satellite's position at each record's receive time, as the JSON lines' `position`
    // (the CSV table keeps the window's columns); none while the station has no elements.
    std::shared_ptr<const orbit::RecordPositions> positions;
};

// The daily logs an answer reads, each found readable before the answer's first byte; or why
// one is not, in words for the answer and the station's log (the answer is then an error, not
// a short list of records).
struct RecordsPlan {
    std::vector<InputFile> logs;
    std::string unreadable;
};

// Only the logs of the days in the range (and one either side, for beacons stamped across
// midnight) are read.
RecordsPlan planRecords(const std::filesystem::path& logFolder, const RecordsQuery& query);

// Writes the answer through `write` (false: the client takes no more) with the archive engine,
// as kavetra-decode --all --since --until --json or --csv writes it, numbers with a decimal
// point. Gives up soon once `stopping` is set. Empty when the answer is complete; else why it
// was cut off.
std::string writeRecords(const RecordsPlan& plan, const RecordsQuery& query,
                         const std::function<bool(std::string_view)>& write,
                         const std::atomic<bool>& stopping);

} // namespace kavetra
