#include "apps/station/StationStatus.h"

#include "apps/station/PidFile.h"
#include "core/io/AtomicFile.h"
#include "core/io/FileBytes.h"
#include "core/io/SystemError.h"
#include "core/telemetry/Conversions.h"

#include <charconv>
#include <cstring>

namespace kavetra {

namespace {

constexpr const char* statusFileName = "status";

std::string utcDay(std::chrono::system_clock::time_point when) {
    return utcClockText(when).substr(0, 10);
}

} // namespace

void StationCounts::count(std::string_view text) {
    lastBeacon = std::string(text);
    const std::string_view today = text.substr(0, 10);
    if (today != day) {
        day = std::string(today);
        dayCount = 0;
    }
    ++dayCount;
}

long long StationCounts::countOn(std::chrono::system_clock::time_point now) const {
    return day == utcDay(now) ? dayCount : 0;
}

std::string statusFileText(const StationCounts& counts) {
    return "last_beacon=" + counts.lastBeacon + "\nday=" + counts.day +
           "\nday_count=" + std::to_string(counts.dayCount) +
           "\nconnected=" + (counts.connected ? "yes" : "no") +
           "\nconnection_since=" + counts.connectionSince + "\n";
}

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
        } else if (key == "day_count") {
            long long number = 0;
            const auto [next, error] =
                std::from_chars(value.data(), value.data() + value.size(), number);
            if (error == std::errc() && next == value.data() + value.size() && number >= 0) {
                counts.dayCount = number;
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
    if (const int error = replaceFile(path, statusFileText(counts), options); error != 0) {
        return fileErrorText(path, error);
    }
    return {};
}

StationCounts readStatusFile(const std::filesystem::path& stateFolder) {
    const auto bytes = readFileBytes(stateFolder / statusFileName);
    return bytes ? parseStatusFile(*bytes) : StationCounts{};
}

StatusReport readStatusReport(const std::filesystem::path& stateFolder,
                              std::chrono::system_clock::time_point now) {
    StatusReport report;
    report.station = PidFile::runningStation(stateFolder);
    report.counts = readStatusFile(stateFolder);
    report.todayCount = report.counts.countOn(now);
    report.queues = forwardingQueueLengths(stateFolder);
    return report;
}

std::string statusReportText(const StatusReport& report) {
    std::string text;
    if (!report.station) {
        text += "no station runs\n";
    } else if (*report.station > 0) {
        text += "station runs, process " + std::to_string(*report.station) + "\n";
    } else {
        text += "station runs, just starting\n";
    }
    if (report.station && !report.counts.connectionSince.empty()) {
        text += std::string("KISS server: ") +
                (report.counts.connected ? "connected" : "not connected") + " since " +
                report.counts.connectionSince + "\n";
    }
    text += "last beacon: " +
            (report.counts.lastBeacon.empty() ? std::string("none") : report.counts.lastBeacon) +
            "\n";
    text += "beacons today: " + std::to_string(report.todayCount) + "\n";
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
