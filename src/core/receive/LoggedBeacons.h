#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kavetra {

// One beacon as the daily KISS log holds it.
struct LoggedBeacon {
    // The receive time of its timestamp frame, in ms since 1970, and the text itself.
    std::int64_t receivedAtMs = 0;
    std::string receiveTimeText;
    // Its place among the beacons of the same millisecond, from 0, in the log's order: what the
    // live road gave it (RoadBeacon::indexInMillisecond).
    int indexInMillisecond = 0;
    // The frame after the KISS command byte: two header bytes and the 90-byte payload.
    std::string frame;
};

// What a reading of the daily logs did.
struct LoggedBeaconsRead {
    // The beacons handed on.
    long long beacons = 0;
    // "<log>: <the system's reason>" when a log could not be read; empty when all could.
    std::string error;

    bool ok() const { return error.empty(); }
};

// The daily KISS logs in `folder` are the record of what the station received. This reads the
// logs of the UTC days from `fromMs` to `toMs`, oldest day first, with the KISS log reader
// (readers/KissLogReader) and hands every beacon received at or after `fromMs` to `beacon`, in
// the order of the logs: the same beacons, judged by the same rule (a data frame with a beacon's
// length, closed by its FEND), that the live road handed on. The files are read in pieces, so a
// day of a busy station never stands in memory at once. A missing log is no error; one that
// cannot be read stops the reading (the beacons before it were handed on).
LoggedBeaconsRead readLoggedBeacons(const std::filesystem::path& folder, std::int64_t fromMs,
                                    std::int64_t toMs,
                                    const std::function<void(const LoggedBeacon&)>& beacon);

} // namespace kavetra
