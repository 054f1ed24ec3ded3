/*
 * Keeps the station's status between the running station and --status. The station fills
 * StationCounts, with count for each beacon and noteSky for the elements and passes, and
 * writeStatusFile replaces a key=value "status" file in the state folder. --status reads it back
 * with readStatusReport and adds the process id file, the forwarding queues and whether the
 * process is stopped; statusReportText turns the result into lines. statusFileText and
 * parseStatusFile must agree on keys: unknown keys, lines without '=' and bad numbers are skipped
 * when reading.
 */
#include "apps/station/StationStatus.h"

#include "apps/station/PidFile.h"
#include "core/io/AtomicFile.h"
#include "core/io/FileBytes.h"
#include "core/io/FileDescriptor.h"
#include "core/io/SystemError.h"
#include "core/orbit/PassReport.h"
#include "core/telemetry/Conversions.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kavetra {

namespace {

constexpr const char* statusFileName = "status";

// countOn compares this with StationCounts::day, the first 10 characters of a beacon's text, so
// both must begin with the same form of the day.
std::string utcDay(std::chrono::system_clock::time_point when) {
    return utcClockText(when).substr(0, 10);
}

// The state letter of /proc/PID/stat: T (stopped) and t (stopped by a tracer) receive nothing.
bool processIsStopped(pid_t pid) {
    // A missing /proc entry (the process ended, or there is no /proc) counts as not stopped.
    const auto stat = readFileBytes("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return false;
    }
    // "pid (name) S ...": the name may hold anything, so look after the last parenthesis.
    const size_t close = stat->rfind(')');
    // Needs at least one character after ") ". Example: "12 (a) b) T 1" gives the last ')' before
    // " T", so the state is T even though the name holds a parenthesis.
    if (close == std::string::npos || close + 2 >= stat->size()) {
        return false;
    }
    const char state = (*stat)[close + 2];
    return state == 'T' || state == 't';
}

// "42 s", "3 min 20 s", "2 h 5 min", "3 days 4 h".
std::string ageText(long long ms) {
    // Whole seconds, rounded down. Examples: 200000 ms is 200 s, giving "3 min 20 s"; 7500000 ms
    // gives "2 h 5 min"; 273600 s gives "3 days 4 h".
    const long long seconds = ms / 1000;
    if (seconds < 60) {
        return std::to_string(seconds) + " s";
    }
    if (seconds < 3600) {
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    }
    if (seconds < 86400) {
        return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
    }
    const long long days = seconds / 86400;
    return std::to_string(days) + (days == 1 ? " day " : " days ") +
           std::to_string(seconds / 3600 % 24) + " h";
}

std::string utcSecondsText(double seconds) {
    // Rounds to a whole second first, so the tenths carry nothing. The date (characters 0 to 9)
    // and time (11 to 18) of the ISO text are then joined by a space instead of the T.
    const std::string iso = orbit::isoUtcTenths(std::round(seconds));
    return iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC";
}

} // namespace

// Clears the elements and pass texts before filling them, so a sky that no longer knows them does
// not keep old text. elementsProblem is copied even when the sky is unknown.
void noteSky(StationCounts& counts, const SkySnapshot& sky) {
    counts.skyMissing = sky.known() ? std::string() : sky.missing;
    counts.elements.clear();
    counts.nextPass.clear();
    counts.elementsStale = sky.known() && sky.elementsStale;
    counts.elementsProblem = sky.elementsProblem;
    if (!sky.known()) {
        return;
    }
    counts.elements = std::to_string(sky.sky->elements.catalogueNumber) + " of " +
                      utcSecondsText(sky.sky->elements.epochUnixSeconds()) + " from " +
                      sky.elementsSource;
    // A pass going on takes precedence over the next one, and its text begins "going on since".
    const std::optional<orbit::Pass>& pass =
        sky.current ? std::optional<orbit::Pass>(sky.current->pass) : sky.next;
    if (pass) {
        // Longer text would be cut by snprintf at 95 bytes. Each ° is two bytes of UTF-8.
        char line[96];
        std::snprintf(line, sizeof line, ", max. elevation %.1f°, %.0f° to %.0f°",
                      pass->maxElevation, pass->aosAzimuth, pass->losAzimuth);
        counts.nextPass = (sky.current ? "going on since " : "") + utcSecondsText(pass->aos) + line;
    }
}

// The day is the beacon text's first 10 characters. A different day, later or earlier, restarts
// the count, so the first beacon of a day gives 1.
void StationCounts::count(std::string_view text) {
    lastBeacon = std::string(text);
    const std::string_view today = text.substr(0, 10);
    if (today != day) {
        day = std::string(today);
        dayCount = 0;
    }
    ++dayCount;
}

// Yesterday's count reads as 0 today until the first beacon of today arrives.
long long StationCounts::countOn(std::chrono::system_clock::time_point now) const {
    return day == utcDay(now) ? dayCount : 0;
}

std::string statusFileText(const StationCounts& counts) {
    // Line breaks inside a value would start a line of their own.
    const auto one = [](std::string value) {
        for (char& c : value) {
            c = (c == '\n' || c == '\r') ? ' ' : c;
        }
        return value;
    };
    // One key per line, fixed order, with the sources last, one "source=" line each in source
    // order.
    return "last_beacon=" + counts.lastBeacon + "\nday=" + counts.day +
           "\nday_count=" + std::to_string(counts.dayCount) +
           "\nconnected=" + (counts.connected ? "yes" : "no") +
           "\nconnection_since=" + counts.connectionSince +
           "\nwritten_ms=" + std::to_string(counts.writtenMs) + "\nstarted=" + counts.started +
           "\nstarts=" + std::to_string(counts.starts) +
           "\nunclean_stops=" + std::to_string(counts.uncleanStops) +
           "\nstopped_cleanly=" + (counts.stoppedCleanly ? "yes" : "no") +
           "\nhealth=" + one(counts.health) + "\nlog_folder=" + one(counts.logFolder) +
           "\npage=" + one(counts.page) + "\nsky_missing=" + one(counts.skyMissing) +
           "\nelements=" + one(counts.elements) +
           "\nelements_stale=" + (counts.elementsStale ? "yes" : "no") +
           "\nelements_problem=" + one(counts.elementsProblem) +
           "\nnext_pass=" + one(counts.nextPass) + "\n" + [&] {
               std::string lines;
               for (const std::string& source : counts.sources) {
                   lines += "source=" + one(source) + "\n";
               }
               return lines;
           }();
}

// Each value is everything after the first '=', so values may themselves contain '='. A last line
// without '\n' is still read, a repeated key keeps its last value, and each source line is added.
StationCounts parseStatusFile(std::string_view text) {
    StationCounts counts;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "last_beacon") {
            counts.lastBeacon = std::string(value);
        } else if (key == "day") {
            counts.day = std::string(value);
        } else if (key == "connected") {
            counts.connected = value == "yes";
        } else if (key == "connection_since") {
            counts.connectionSince = std::string(value);
        } else if (key == "stopped_cleanly") {
            counts.stoppedCleanly = value == "yes";
        } else if (key == "started") {
            counts.started = std::string(value);
        } else if (key == "health") {
            counts.health = std::string(value);
        } else if (key == "log_folder") {
            counts.logFolder = std::string(value);
        } else if (key == "page") {
            counts.page = std::string(value);
        } else if (key == "sky_missing") {
            counts.skyMissing = std::string(value);
        } else if (key == "elements") {
            counts.elements = std::string(value);
        } else if (key == "elements_stale") {
            counts.elementsStale = value == "yes";
        } else if (key == "elements_problem") {
            counts.elementsProblem = std::string(value);
        } else if (key == "next_pass") {
            counts.nextPass = std::string(value);
        } else if (key == "source") {
            counts.sources.emplace_back(value);
        } else if (key == "day_count" || key == "written_ms" || key == "starts" ||
                   key == "unclean_stops") {
            long long number = 0;
            const auto [next, error] =
                std::from_chars(value.data(), value.data() + value.size(), number);
            // A negative, partial or overflowing number leaves the field at 0.
            if (error == std::errc() && next == value.data() + value.size() && number >= 0) {
                (key == "day_count"    ? counts.dayCount
                 : key == "written_ms" ? counts.writtenMs
                 : key == "starts"     ? counts.starts
                                       : counts.uncleanStops) = number;
            }
        }
    }
    return counts;
}

std::string writeStatusFile(const std::filesystem::path& stateFolder, const StationCounts& counts) {
    const std::filesystem::path path = stateFolder / statusFileName;
    // Replaced whole, never seen half-written; not synced: it is written again within seconds,
    // and a power loss that takes back the last counts costs only those.
    const AtomicFile::Options options{.newFileMode = 0644, .keepMode = true, .durable = false};
    // replaceFile returns an errno value; fileErrorText names the path with it.
    if (const int error = replaceFile(path, statusFileText(counts), options); error != 0) {
        return fileErrorText(path, error);
    }
    return {};
}

StationCounts readStatusFile(const std::filesystem::path& stateFolder) {
    const auto bytes = readFileBytes(stateFolder / statusFileName);
    // No file, or an unreadable one, gives default counts: writtenMs 0, so the report shows no
    // age.
    return bytes ? parseStatusFile(*bytes) : StationCounts{};
}

StatusReport readStatusReport(const std::filesystem::path& stateFolder,
                              std::chrono::system_clock::time_point now) {
    StatusReport report;
    // Empty when no station runs. A value that is not above 0 is shown as "just starting".
    report.station = PidFile::runningStation(stateFolder);
    report.counts = readStatusFile(stateFolder);
    report.todayCount = report.counts.countOn(now);
    report.queues = forwardingQueueLengths(stateFolder);
    // writtenMs 0 means never written, so no age is shown. A written time ahead of now gives an
    // age of 0, not a negative one.
    if (report.counts.writtenMs > 0) {
        report.ageMs = std::max(
            0LL, static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch())
                         .count()) -
                     report.counts.writtenMs);
    }
    // Only a real process id is looked up in /proc.
    if (report.station && *report.station > 0) {
        report.processStopped = processIsStopped(*report.station);
    }
    return report;
}

// Returns 0 when the process id file opens, or when it is absent in a folder that can be read.
// Otherwise it returns the errno, such as EACCES, so the caller can tell "no station" from "not
// allowed to look".
int stateFolderAccess(const std::filesystem::path& stateFolder) {
    // The process id file tells whether a station runs: what cannot be opened cannot tell.
    const int pidError = FileDescriptor::open(stateFolder / PidFile::fileName, O_RDONLY).error;
    if (pidError == 0) {
        return 0;
    }
    if (pidError != ENOENT) {
        return pidError;
    }
    // No process id file: is that so, or may we not look into the folder?
    if (::access(stateFolder.c_str(), R_OK | X_OK) != 0) {
        return errno;
    }
    return 0;
}

std::string statusReportText(const StatusReport& report) {
    std::string text;
    const StationCounts& counts = report.counts;
    if (!report.station) {
        text += "no station runs\n";
    } else if (*report.station > 0) {
        text += "station runs, process " + std::to_string(*report.station);
        if (!counts.started.empty()) {
            text += ", started " + counts.started;
        }
        text += "\n";
    } else {
        text += "station runs, just starting\n";
    }
    // Only from the second start on, since a first start has no runs before it.
    if (report.station && counts.starts > 1) {
        text += "starts with this state folder: " + std::to_string(counts.starts) + ", " +
                std::to_string(counts.uncleanStops) +
                " of the runs before ended without a clean stop (killed, crashed or restarted "
                "by the watchdog)\n";
    }
    if (report.processStopped) {
        text += "the process is stopped (SIGSTOP or a debugger): it receives nothing; under "
                "systemd its watchdog restarts it within a minute\n";
    }
    // Shown even when no station runs, then worded as the last station's state.
    if (report.ageMs) {
        text += (report.station ? "as of " : "as the last station left it, ") +
                ageText(*report.ageMs) + " ago";
        // The stale warning applies only to a station that is running; a stopped one is expected
        // to be old.
        if (report.station && *report.ageMs > statusStaleMs) {
            text += ": the station has not written its status since (stopped or hung); what "
                    "follows may be out of date";
        }
        text += "\n";
    }
    if (report.station && !counts.health.empty()) {
        text += "health: " + counts.health + "\n";
    }
    if (report.station && !counts.page.empty()) {
        text += "status page: " + counts.page + "\n";
    }
    if (!counts.logFolder.empty()) {
        text += "log folder: " + counts.logFolder + "\n";
    }
    // The connection line needs both a running station and a known connection time. Its wording
    // depends on whether the status file lists sources.
    if (report.station && !report.counts.connectionSince.empty()) {
        // With several receivers the station is connected while every one is; each has its
        // own line below.
        if (counts.sources.empty()) {
            text += std::string("KISS server: ") +
                    (report.counts.connected ? "connected" : "not connected") + " since " +
                    report.counts.connectionSince + "\n";
        } else {
            text += std::string("KISS sources: ") +
                    (report.counts.connected ? "all connected" : "not all connected") + " since " +
                    report.counts.connectionSince + "\n";
        }
    }
    if (report.station && !counts.skyMissing.empty()) {
        text += "passes: none without " + counts.skyMissing + "\n";
    }
    if (report.station && !counts.elements.empty()) {
        text += "elements: " + counts.elements +
                (counts.elementsStale ? " (stale: more than 14 days old, the passes drift by "
                                        "kilometres a day)"
                                      : "") +
                "\n";
    }
    if (report.station && !counts.elementsProblem.empty()) {
        text += "TLE_URL: the last fetch failed: " + counts.elementsProblem + "\n";
    }
    if (report.station && !counts.nextPass.empty()) {
        text += "next pass: " + counts.nextPass + "\n";
    }
    if (report.station) {
        for (const std::string& source : report.counts.sources) {
            text += "source " + source + "\n";
        }
    }
    // The last beacon and today's count are shown whether or not a station runs, from what the
    // file last held.
    text += "last beacon: " +
            (report.counts.lastBeacon.empty() ? std::string("none") : report.counts.lastBeacon) +
            "\n";
    text += "beacons today: " + std::to_string(report.todayCount) + "\n";
    // A queue's oldest entry and last answer are added only when known.
    if (report.queues.empty()) {
        text += "forwarding queues: none\n";
    } else {
        for (const QueueLength& queue : report.queues) {
            text += "forwarding queue " + queue.name + ": " + std::to_string(queue.waiting) +
                    " waiting";
            if (!queue.oldest.empty()) {
                text += ", oldest " + queue.oldest;
            }
            if (!queue.lastAnswer.empty()) {
                text += ", last answer " + queue.lastAnswer;
            }
            text += "\n";
        }
    }
    return text;
}

} // namespace kavetra
