#pragma once

#include "core/telemetry/TelemetryRecord.h"
#include "core/watch/SkySnapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavetra {

// One forwarding target's queue as the station last saw it.
struct QueueSnapshot {
    // "satnogs" or "influxdb": the label of its metrics.
    std::string target;
    // "SatNOGS DB" or "InfluxDB": how the operator knows it.
    std::string name;
    long long waiting = 0;
    // Receive time of the oldest waiting beacon (ms since 1970, UTC); none when nothing waits.
    std::optional<std::int64_t> oldestMs;
    unsigned long long delivered = 0;
    unsigned long long rejected = 0;
    // "HTTP 201 at …"; empty before the first answer.
    std::string lastAnswer;
    // The queue's bounds: beyond them the oldest beacons are dropped.
    long long maxBeacons = 0;
    std::int64_t maxAgeMs = 0;
};

// One receiver of a station with several (KISS_SOURCE).
struct SourceSnapshot {
    std::string name;
    // "10.0.0.5:8001" or "/dev/ttyUSB0".
    std::string address;
    bool serial = false;
    bool connected = false;
    // When its connection last came or went (ms since 1970, UTC); none before the first try.
    std::optional<std::int64_t> connectionSinceMs;
    unsigned long long reconnects = 0;
    // Why its last connection or attempt ended; empty while connected.
    std::string disconnectReason;
    // Beacons it heard since the station started (first or as another's duplicate), and today.
    unsigned long long heard = 0;
    long long heardToday = 0;
    // The UTC day heardToday counts ("yyyy-MM-dd").
    std::string heardDay;
};

// Beacons of one UTC day ("yyyy-MM-dd").
struct DayCount {
    std::string day;
    long long count = 0;
};

// Everything the station shows of itself to the outside at one moment. The road publishes a
// new one after each read and each change of state; readers on other threads only ever see
// whole snapshots, never one being changed.
struct StationSnapshot {
    std::string version;
    std::string callsign;
    // "127.0.0.1:8001": the KISS server.
    std::string server;
    bool connected = false;
    // When the connection last came or went (ms since 1970, UTC); none before the first try.
    std::optional<std::int64_t> connectionSinceMs;
    unsigned long long reconnects = 0;
    // Each receiver when there are several (empty with one: the fields above tell it).
    std::vector<SourceSnapshot> sources;
    // While not connected: why the last connection or attempt ended, and when the next attempt
    // comes (ms since 1970, UTC; none while connected or not known).
    std::string disconnectReason;
    std::optional<std::int64_t> nextAttemptMs;
    // Since the station started.
    long long beaconsReceived = 0;
    // Of them (and of those received earlier that waited), written and synced into the daily log.
    long long beaconsLogged = 0;
    long long beaconsToday = 0;
    // The last days, oldest first, today last.
    std::vector<DayCount> perDay;
    std::string logFolder;
    long long waitingForLog = 0;
    // Why the log cannot be written; empty while it can.
    std::string logProblem;
    // Why the JSON-lines log cannot be written; empty while it can (or is not kept).
    std::string jsonLogProblem;
    long long jsonWaiting = 0;
    // Free bytes for the station in the log folder's file system; none when unknown.
    std::optional<long long> logFreeBytes;
    // The newest beacon: from the logs at start, then live.
    std::optional<std::int64_t> lastBeaconMs;
    std::optional<TelemetryRecord> lastRecord;
    // Its number since the station started; 0 for one found in the logs at start.
    long long lastSequence = 0;
    std::vector<QueueSnapshot> queues;
    std::int64_t startMs = 0;
    // How often a station started with this state folder, this start included, and how many
    // of the runs before ended without a clean stop (killed, crashed, a watchdog restart).
    long long starts = 0;
    long long uncleanStops = 0;
    // Why the status page does not listen (the address is tried again); empty while it does.
    std::string pageProblem;
    // When this snapshot was taken.
    std::int64_t takenMs = 0;
    long long processId = 0;
    // The satellite's passes over the station.
    SkySnapshot sky;
};

} // namespace kavetra
