#pragma once

#include "core/watch/SkySnapshot.h"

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
    // Each receiver of a station with several, as --status shows it ("roof (10.0.0.5:8001):
    // connected since …, 12 beacons heard today"); one "source=" line each.
    std::vector<std::string> sources;
    // When the station wrote the file (ms since 1970, UTC; 0: not known). A running station
    // writes it at least every statusRefreshMs, so an older one means it does not answer.
    long long writtenMs = 0;
    // When this process started (a receive time text), how many starts this state folder saw,
    // how many runs before ended without a clean stop, and whether this one stopped cleanly.
    std::string started;
    long long starts = 0;
    long long uncleanStops = 0;
    bool stoppedCleanly = false;
    // "ok", or why the station fails, as /healthz says it.
    std::string health;
    std::string logFolder;
    // "http://127.0.0.1:8734/", or why the page does not listen; empty without a page.
    std::string page;
    // The passes: what is missing for them (empty when the station follows them), the
    // elements ("99871 of 2026-12-11 12:00:00 UTC from TLE_FILE ..."), whether they are stale,
    // why TLE_URL's last fetch failed, and the next pass.
    std::string skyMissing;
    std::string elements;
    bool elementsStale = false;
    std::string elementsProblem;
    std::string nextPass;

    // Counts a beacon with the receive time text `text` (its first ten characters are its UTC
    // day).
    void count(std::string_view text);
    // The day's count as seen on the day of `now`: 0 when it counted another day.
    long long countOn(std::chrono::system_clock::time_point now) const;
};

// The passes of a snapshot into the counts.
void noteSky(StationCounts& counts, const SkySnapshot& sky);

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

// A running station writes its status file at least this often; --status calls an older one
// stale.
inline constexpr long long statusRefreshMs = 10000;
inline constexpr long long statusStaleMs = 3 * statusRefreshMs;

// The forwarding queues in the state folder. Filled in by the forwarding's queues.
std::vector<QueueLength> forwardingQueueLengths(const std::filesystem::path& stateFolder);

// Everything --status shows.
struct StatusReport {
    // The running station's process id (0 when it has only just started), none when no station
    // runs.
    std::optional<pid_t> station;
    // The station's process is stopped (SIGSTOP, a debugger): it receives nothing.
    bool processStopped = false;
    // How old the status file is (ms), when the station said when it wrote it.
    std::optional<long long> ageMs;
    StationCounts counts;
    long long todayCount = 0;
    std::vector<QueueLength> queues;
};

StatusReport readStatusReport(const std::filesystem::path& stateFolder,
                              std::chrono::system_clock::time_point now);
// Whether this user may read the state folder: 0, or the errno why not (ENOENT when neither the
// folder nor anything in it exists).
int stateFolderAccess(const std::filesystem::path& stateFolder);
std::string statusReportText(const StatusReport& report);

} // namespace kavetra
