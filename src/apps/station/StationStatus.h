#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kavetra {

// What a running station tells --status through <state>/status: its last beacon and the
// beacons of the UTC day. Lines "key=value"; unknown keys are skipped, so that newer stations
// may add some.
struct StationCounts {
    // The receive time text of the last beacon ("2026-12-13 03:01:40.123 UTC"); empty before
    // the first.
    std::string lastBeacon;
    // "yyyy-MM-dd" (UTC) that dayCount counts; empty before the first beacon.
    std::string day;
    long long dayCount = 0;
    // The KISS server: whether it is connected, and since when (a receive time text); empty
    // before the first attempt.
    bool connected = false;
    std::string connectionSince;

    // Counts a beacon with the receive time text `text` (its first ten characters are its UTC
    // day).
    void count(std::string_view text);
    // The day's count as seen on the day of `now`: 0 when it counted another day.
    long long countOn(std::chrono::system_clock::time_point now) const;
};

std::string statusFileText(const StationCounts& counts);
StationCounts parseStatusFile(std::string_view text);

// Writes <state>/status through a temporary file and a rename, so that a reader never sees half
// of it. The system's reason when that failed, else an empty text.
std::string writeStatusFile(const std::filesystem::path& stateFolder, const StationCounts& counts);
// The counts of <state>/status; none written yet gives empty counts.
StationCounts readStatusFile(const std::filesystem::path& stateFolder);

// The length of one forwarding queue, by the target's name, with the receive time of its oldest
// beacon and the target's last answer when known.
struct QueueLength {
    std::string name;
    long long waiting = 0;
    std::string oldest;
    std::string lastAnswer;
};

// The forwarding queues in the state folder. Filled in by the forwarding's queues.
std::vector<QueueLength> forwardingQueueLengths(const std::filesystem::path& stateFolder);

// Everything --status shows.
struct StatusReport {
    // The running station's process id (0 when it has only just started), none when no station
    // runs.
    std::optional<pid_t> station;
    StationCounts counts;
    long long todayCount = 0;
    std::vector<QueueLength> queues;
};

StatusReport readStatusReport(const std::filesystem::path& stateFolder,
                              std::chrono::system_clock::time_point now);
std::string statusReportText(const StatusReport& report);

} // namespace kavetra
