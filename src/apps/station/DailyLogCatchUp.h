#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kavetra {

class ForwardService;
class JsonLogListener;

// What the start-up found missing beside the daily KISS log.
struct CatchUpReport {
    // Lines added to the JSON log.
    long long jsonLines = 0;
    // Why a daily log could not be read; empty when all could.
    std::string failure;
};

// The daily KISS log is the record of what the station received; a kill or a power cut can
// leave a beacon in it that the JSON log or a forwarding queue never took (the log is written
// first). At start, before the first live beacon, the logs of the last day are read back: the
// JSON log gets the lines it lacks (those after its newest line), and every beacon goes to the
// forwarding's catch-up (its duplicate memory, and the queues that lack it). Either may be null.
CatchUpReport catchUpWithDailyLog(const std::filesystem::path& logFolder, std::int64_t nowMs,
                                  JsonLogListener* jsonLog, ForwardService* forwarding);

} // namespace kavetra
