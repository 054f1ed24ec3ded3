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

// The station's catch-up at start (see catchUpWithDailyLogs): one reading of the daily logs for
// the JSON log, which gets the lines it lacks (those after its newest line), and for the
// forwarding, which takes what its queues lack. Either may be null.
CatchUpReport catchUpWithDailyLog(const std::filesystem::path& logFolder, std::int64_t nowMs,
                                  JsonLogListener* jsonLog, ForwardService* forwarding);

} // namespace kavetra
