#pragma once

#include "core/receive/LoggedBeacons.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace kavetra {

// One that keeps what the live road hands it beside the daily KISS log: the JSON log, the
// forwarding queues. The road writes the log first, so a kill or a power cut can leave beacons
// in the log that a follower never took; at start, before the first live beacon, each follower
// is handed the logged beacons and takes those it lacks.
class DailyLogFollower {
public:
    virtual ~DailyLogFollower() = default;
    // Whether it wants the logged beacons at all.
    virtual bool wantsCatchUp() const = 0;
    // The oldest receive time (ms since 1970) it needs beyond the usual window; nothing when
    // the window does.
    virtual std::optional<std::int64_t> catchUpFromMs() const { return std::nullopt; }
    // One logged beacon, oldest first.
    virtual void catchUp(const LoggedBeacon& beacon) = 0;
    // Every beacon was handed over: what it took is made durable and told.
    virtual void finishCatchUp() = 0;
};

// The logs of the last day are read back at start.
inline constexpr std::chrono::hours catchUpWindow{24};

// Reads the daily logs in `logFolder` once, from catchUpWindow before `nowMs` (or earlier when a
// follower needs it) to `nowMs`, and hands every beacon to each follower that wants them, then
// finishes them all. A log that cannot be read ends the reading; the followers are finished all
// the same, with what came before it.
LoggedBeaconsRead catchUpWithDailyLogs(const std::filesystem::path& logFolder, std::int64_t nowMs,
                                       std::span<DailyLogFollower* const> followers);

} // namespace kavetra
