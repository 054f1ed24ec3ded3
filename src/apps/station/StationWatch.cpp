/*
 * Keeps a base snapshot (m_base) of what events have told it, and each publish() copies that base,
 * adds what the road and the forwarding report at that moment, pads the per-day counts up to
 * today, and hands the copy to the status server, the forwarding and systemd. publish() runs on
 * road and forwarding signals, on a one-second tick, and after each read the road commits. A
 * beacon's JSON line is held from beaconReceived() until commit(), so the page never shows a
 * beacon before it is on disk. start() must run before the timers tick, and systemd hears status
 * lines only after ready().
 */
#include "apps/station/StationWatch.h"

#include "apps/station/SystemdNotifier.h"
#include "core/export/JsonLines.h"
#include "core/forward/ForwardQueue.h"
#include "core/telemetry/ReceiveTime.h"
#include "core/watch/LogHistory.h"
#include "live/ForwardService.h"
#include "live/LiveRoad.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace kavetra {

namespace {

// The days the page counts beacons of.
constexpr int countedDays = 14;

} // namespace

StationWatch::StationWatch(Parts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts)) {
    m_systemd = new SystemdNotifier(this);
    m_base.version = m_parts.version;
    m_base.callsign = m_parts.callsign;
    m_base.logFolder = m_parts.logFolder;
    // Process id and start time are set once here and carried by every snapshot copied from
    // m_base.
    m_base.processId = ::getpid();
    m_base.startMs = nowMs();
    m_base.server = m_parts.server;
    // Road and forwarding may be null; then nothing is connected for them and publish() leaves out
    // their fields.
    if (m_parts.road != nullptr) {
        connect(m_parts.road, &LiveRoad::logFailureBegan, this, &StationWatch::publish);
        connect(m_parts.road, &LiveRoad::logWritesAgain, this, &StationWatch::publish);
        connect(m_parts.road, &LiveRoad::waitingCountChanged, this, &StationWatch::publish);
    }
    if (m_parts.forwarding != nullptr) {
        connect(m_parts.forwarding, &ForwardService::waitingChanged, this, &StationWatch::publish);
    }
    // Ages, the oldest waiting beacons and a new day change without an event.
    m_tick = new QTimer(this);
    // The one-second tick is what makes latest() at most a second old and lets ages and a new UTC
    // day show without any event.
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &StationWatch::publish);
    m_listenRetry = new QTimer(this);
    m_listenRetry->setInterval(listenRetryMs);
    connect(m_listenRetry, &QTimer::timeout, this, &StationWatch::retryListen);
}

StationWatch::~StationWatch() {
    if (m_server) {
        m_server->stop();
    }
}

// Wall-clock milliseconds since 1970 UTC, the same scale as beacon receive times, so day texts
// from both agree.
std::int64_t StationWatch::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The log history seeds the per-day counts and last beacon, so the page shows earlier runs before
// this one hears anything. A listen failure is returned, but the tick still starts and a first
// snapshot is still published.
std::string StationWatch::start(const std::optional<ListenAddress>& address) {
    const LogHistory history = readLogHistory(m_parts.logFolder, nowMs(), countedDays);
    m_base.perDay = history.perDay;
    m_base.lastBeaconMs = history.lastBeaconMs;
    m_base.lastRecord = history.lastRecord;
    m_address = address;
    std::string why;
    if (m_address) {
        why = listen();
        if (!why.empty()) {
            // Reception never waits for the page: the address may be freed later.
            m_base.pageProblem = why;
            m_listenRetry->start();
        }
    }
    m_tick->start();
    publish();
    return why;
}

// Each attempt builds a new server and gives it a snapshot before it starts, so its first client
// never sees an empty page. On failure m_server is reset, so a null m_server means no page and
// port() gives 0.
std::string StationWatch::listen() {
    // A server whose binding failed is not used again: each attempt gets a fresh one.
    m_server = std::make_unique<StatusServer>(m_parts.logFolder, StatusServer::Limits{});
    m_server->setHostCheck(HostCheck::forThisMachine(m_parts.httpHosts));
    if (m_latest) {
        m_server->publish(m_latest);
    } else {
        // Only before any snapshot exists: publish() both creates one and, since m_server is
        // already set, hands it to this new server.
        publish();
    }
    if (std::string why = m_server->start(*m_address); !why.empty()) {
        m_server.reset();
        return why;
    }
    return {};
}

// The timer stops itself once a server exists or there is no address. A failed attempt only
// refreshes pageProblem with the newest reason and waits for the next tick.
void StationWatch::retryListen() {
    if (m_server || !m_address) {
        m_listenRetry->stop();
        return;
    }
    if (const std::string why = listen(); !why.empty()) {
        m_base.pageProblem = why;
        return;
    }
    m_listenRetry->stop();
    // Cleared before publish() so the snapshot sent to the new server no longer carries the old
    // problem.
    m_base.pageProblem.clear();
    publish();
    emit pageListening();
}

// No publish here: the values appear with the next tick or event.
void StationWatch::setStarts(long long starts, long long uncleanStops) {
    m_base.starts = starts;
    m_base.uncleanStops = uncleanStops;
}

void StationWatch::setJsonLogProblem(std::string problem, long long waiting) {
    m_base.jsonLogProblem = std::move(problem);
    m_base.jsonWaiting = waiting;
    publish();
}

void StationWatch::setConnectionDetail(std::string reason,
                                       std::optional<std::int64_t> nextAttemptMs) {
    m_base.disconnectReason = std::move(reason);
    m_base.nextAttemptMs = nextAttemptMs;
    publish();
}

void StationWatch::ready() {
    m_ready = true;
    m_systemd->ready();
    publish();
}

void StationWatch::stop() {
    m_tick->stop();
    m_listenRetry->stop();
    m_systemd->stopping();
    if (m_server) {
        m_server->stop();
    }
}

// Reconnects count only connections after the first: connect, drop, connect gives 1.
void StationWatch::connectionChanged(bool connected, std::int64_t atMs) {
    if (connected) {
        m_base.disconnectReason.clear();
        m_base.nextAttemptMs.reset();
        if (m_everConnected) {
            ++m_base.reconnects;
        }
        m_everConnected = true;
    }
    // A failed attempt while disconnected is no change.
    if (connected != m_base.connected || !m_base.connectionSinceMs) {
        m_base.connectionSinceMs = atMs;
    }
    m_base.connected = connected;
    publish();
}

// The ever-connected flags are sized to the sources; sourceChanged() and countHeard() ignore any
// index not covered by them.
void StationWatch::setSources(std::vector<SourceSnapshot> sources) {
    m_base.sources = std::move(sources);
    m_sourceEverConnected.assign(m_base.sources.size(), false);
}

void StationWatch::sourceChanged(int source, bool connected, std::int64_t atMs,
                                 std::string reason) {
    if (source < 0 || static_cast<size_t>(source) >= m_base.sources.size()) {
        return;
    }
    SourceSnapshot& shown = m_base.sources[static_cast<size_t>(source)];
    if (connected) {
        if (m_sourceEverConnected[static_cast<size_t>(source)]) {
            ++shown.reconnects;
        }
        m_sourceEverConnected[static_cast<size_t>(source)] = true;
        // A connected source shows no disconnect reason.
        reason.clear();
    }
    if (connected != shown.connected || !shown.connectionSinceMs) {
        shown.connectionSinceMs = atMs;
    }
    shown.connected = connected;
    shown.disconnectReason = std::move(reason);
}

// heard counts all time; heardToday restarts at 0 when a beacon's UTC day differs from the stored
// one, so a source last heard on day D gets heardToday 1 with its first beacon of day D+1.
void StationWatch::countHeard(int source, std::int64_t ms) {
    if (source < 0 || static_cast<size_t>(source) >= m_base.sources.size()) {
        return;
    }
    SourceSnapshot& shown = m_base.sources[static_cast<size_t>(source)];
    ++shown.heard;
    const std::string day = utcDayText(ms);
    if (shown.heardDay != day) {
        shown.heardDay = day;
        shown.heardToday = 0;
    }
    ++shown.heardToday;
}

// A repeated beacon counts as heard by its source but not as a new beacon, and nothing is
// published.
void StationWatch::heardAgain(const HeardAgain& heard) {
    countHeard(heard.source, std::chrono::duration_cast<std::chrono::milliseconds>(
                                 heard.receivedAt.time_since_epoch())
                                 .count());
    // Nothing new is on disk: the next publish (at most a second away) shows it.
}

// perDay is kept in ascending day order; a new entry is appended only for a day later than the
// last. A beacon of an earlier day is added to its existing entry, found from the end, and is not
// counted if that day has no entry.
void StationWatch::countBeacon(std::int64_t ms) {
    const std::string day = utcDayText(ms);
    if (m_base.perDay.empty() || m_base.perDay.back().day < day) {
        m_base.perDay.push_back({day, 0});
    }
    for (auto it = m_base.perDay.rbegin(); it != m_base.perDay.rend(); ++it) {
        if (it->day == day) {
            ++it->count;
            break;
        }
    }
    // Drops the oldest days until at most countedDays (14) remain.
    while (m_base.perDay.size() > static_cast<size_t>(countedDays)) {
        m_base.perDay.erase(m_base.perDay.begin());
    }
}

void StationWatch::beaconReceived(const RoadBeacon& beacon) {
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(beacon.receivedAt.time_since_epoch())
            .count();
    ++m_base.beaconsReceived;
    countHeard(beacon.source, ms);
    m_base.lastBeaconMs = ms;
    m_base.lastSequence = beacon.sequence;
    countBeacon(ms);
    if (beacon.record != nullptr) {
        m_base.lastRecord = *beacon.record;
        // Lines are only kept while a server exists to take them at commit().
        if (m_server) {
            m_beaconLines.push_back(jsonLine(*beacon.record, beacon.sequence));
        }
    }
}

// The lines are cleared even without a server, so none are carried over to a later read.
void StationWatch::commit() {
    // The road has made the read's beacons durable before it asks us.
    if (m_server) {
        for (const std::string& line : m_beaconLines) {
            m_server->publishBeacon(line);
        }
    }
    m_beaconLines.clear();
    publish();
}

void StationWatch::publish() {
    // A copy of m_base; the fields below change only the copy, except for the free space.
    auto snapshot = std::make_shared<StationSnapshot>(m_base);
    snapshot->takenMs = nowMs();
    // The days shown end today, also on a day without beacons yet.
    const std::string today = utcDayText(snapshot->takenMs);
    // Pads days without beacons: if the last entry is two days before today, the loop adds the
    // next day and then today, each with 0. An empty list gets today. When the day text cannot be
    // parsed, value_or gives today, which ends the loop.
    while (snapshot->perDay.empty() || snapshot->perDay.back().day < today) {
        const std::int64_t next =
            snapshot->perDay.empty()
                ? snapshot->takenMs
                : receiveTimeMilliseconds(snapshot->perDay.back().day + " 00:00:00 UTC")
                          .value_or(snapshot->takenMs) +
                      dayMs;
        snapshot->perDay.push_back({utcDayText(next), 0});
    }
    while (snapshot->perDay.size() > static_cast<size_t>(countedDays)) {
        snapshot->perDay.erase(snapshot->perDay.begin());
    }
    // After the padding the last entry is always today.
    snapshot->beaconsToday = snapshot->perDay.back().count;
    for (SourceSnapshot& source : snapshot->sources) {
        if (source.heardDay != today) {
            // Only the copy is zeroed; m_base keeps the old day's count until countHeard() sees a
            // beacon of a new day.
            source.heardToday = 0; // nothing heard yet today
        }
    }
    // The free space changes slowly; the system is asked at most once a second.
    if (snapshot->takenMs - m_freeMeasuredMs >= 1000) {
        m_freeMeasuredMs = snapshot->takenMs;
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(m_parts.logFolder, error);
        // Stored in m_base so that snapshots taken between measurements carry the last value; an
        // error gives no value.
        m_base.logFreeBytes =
            error ? std::nullopt
                  : std::optional<long long>(static_cast<long long>(space.available));
        snapshot->logFreeBytes = m_base.logFreeBytes;
    }
    if (m_parts.road != nullptr) {
        snapshot->waitingForLog = m_parts.road->waitingCount();
        snapshot->beaconsLogged = static_cast<long long>(m_parts.road->road().loggedCount());
        if (const auto& episode = m_parts.road->road().logEpisode()) {
            snapshot->logProblem = episode->path + ": " + episode->reason;
        }
    }
    if (m_parts.forwarding != nullptr) {
        for (const auto& target : m_parts.forwarding->targets()) {
            const ForwardQueue& targetQueue = target->queue();
            QueueSnapshot queue;
            queue.name = std::string(target->description().name);
            queue.target = std::string(target->description().metricsLabel);
            queue.waiting = static_cast<long long>(targetQueue.size());
            queue.oldestMs = targetQueue.oldestReceivedAtMs();
            queue.delivered = target->deliveredCount();
            queue.rejected = target->rejectedCount();
            queue.lastAnswer = target->lastAnswer().toStdString();
            queue.maxBeacons = static_cast<long long>(targetQueue.limits().maxBeacons);
            queue.maxAgeMs = targetQueue.limits().maxAge.count();
            snapshot->queues.push_back(std::move(queue));
        }
    }
    std::string status = snapshot->connected ? "connected to " + snapshot->server
                                             : "not connected to " + snapshot->server;
    status += ", " + std::to_string(snapshot->beaconsToday) + " beacons today";
    if (snapshot->waitingForLog > 0) {
        status += ", " + std::to_string(snapshot->waitingForLog) + " waiting for the log";
    }
    for (const QueueSnapshot& queue : snapshot->queues) {
        if (queue.waiting > 0) {
            status += ", " + std::to_string(queue.waiting) + " waiting for " + queue.name;
        }
    }
    // The forwarding hears the station's state on every publish, including each tick.
    if (m_parts.forwarding != nullptr) {
        StationFacts facts{snapshot->connected, snapshot->lastBeaconMs, snapshot->beaconsToday, {}};
        for (const QueueSnapshot& queue : snapshot->queues) {
            facts.waiting.emplace_back(queue.target, static_cast<size_t>(queue.waiting));
        }
        m_parts.forwarding->stationChanged(facts);
    }
    // A change of the connection is told at once; counts at most once a second. systemd hears
    // READY=1 first.
    if (m_ready) {
        // The second argument is true only when the connection differs from what systemd was last
        // told; before ready() nothing is sent and m_toldConnected stays false.
        m_systemd->status(status, snapshot->connected != m_toldConnected);
        m_toldConnected = snapshot->connected;
    }
    // Kept before the move below, so latest() and a later listen() get the same snapshot as the
    // server.
    m_latest = snapshot;
    if (m_server) {
        m_server->publish(std::move(snapshot));
    }
}

} // namespace kavetra
