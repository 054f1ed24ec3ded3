/*
 * Picks the followers that want catching up and widens the read window to the earliest time any of
 * them asks for. It then reads the daily logs once, handing each beacon to every such follower,
 * and finishes them all afterwards.
 */
#include "core/receive/DailyLogCatchUp.h"

#include <algorithm>
#include <vector>

namespace kavetra {

LoggedBeaconsRead catchUpWithDailyLogs(const std::filesystem::path& logFolder, std::int64_t nowMs,
                                       std::span<DailyLogFollower* const> followers) {
    std::vector<DailyLogFollower*> wanting;
    std::int64_t fromMs =
        nowMs - std::chrono::duration_cast<std::chrono::milliseconds>(catchUpWindow).count();
    for (DailyLogFollower* follower : followers) {
        if (follower != nullptr && follower->wantsCatchUp()) {
            wanting.push_back(follower);
            // A follower that asks nothing leaves fromMs as it is. Example: nowMs 1,000,000,000
            // gives 913,600,000, and a follower asking 900,000,000 moves the start there.
            fromMs = std::min(fromMs, follower->catchUpFromMs().value_or(fromMs));
        }
    }
    if (wanting.empty()) {
        return {};
    }
    LoggedBeaconsRead read =
        readLoggedBeacons(logFolder, fromMs, nowMs, [&](const LoggedBeacon& beacon) {
            for (DailyLogFollower* follower : wanting) {
                follower->catchUp(beacon);
            }
        });
    // Reached even when read.error is set, so followers keep what came before the failing log.
    for (DailyLogFollower* follower : wanting) {
        follower->finishCatchUp();
    }
    return read;
}

} // namespace kavetra
