#pragma once

#include "apps/station/HostCheck.h"
#include "core/config/ListenAddress.h"
#include "core/watch/EventHub.h"
#include "core/watch/StationSnapshot.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace kavetra {

// The station's web server: the status page, /metrics, /healthz, /api/status, /api/series,
// /api/records and /events. It runs on threads of its own and reads only the snapshots the
// road publishes and the daily logs, so that no client, however slow or many, can delay a
// beacon. Read-only: GET and HEAD; no path of a request ever names a file.
class StatusServer {
public:
    struct Limits {
        // Connections served at once, and accepted ones waiting for a thread; beyond that new
        // connections wait in the system's backlog.
        size_t threads = 96;
        size_t queued = 64;
        // Connections the system holds before they are accepted.
        size_t backlog = 128;
        // Clients of /events at once (each holds a thread).
        size_t eventClients = 32;
        // A client that sends nothing for this long is dropped.
        std::chrono::seconds idle{5};
        // All header lines together.
        size_t headerBytes = 16 * 1024;
    };

    // /api/records: writes the records received in [since, until) (ms since 1970, none: open)
    // as JSON lines or CSV through `write`; false when it could not (the answer is cut then).
    using RecordsWriter =
        std::function<bool(std::optional<std::int64_t> since, std::optional<std::int64_t> until,
                           bool csv, const std::function<bool(std::string_view)>& write)>;

    StatusServer(std::filesystem::path logFolder, Limits limits);
    ~StatusServer();
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    void setRecordsWriter(RecordsWriter writer) { m_records = std::move(writer); }
    // The names a request's Host may give (before start()); by default the machine's own.
    void setHostCheck(HostCheck hosts) { m_hosts = std::move(hosts); }
    // The clock of the chart's ranges (tests set their own); empty: the system's.
    void setClock(std::function<std::int64_t()> nowMs) { m_nowMs = std::move(nowMs); }

    // Binds and starts serving; an empty text, or why it cannot listen.
    std::string start(const ListenAddress& address);
    // The port bound (a port 0 asked picks one).
    int port() const { return m_port; }
    // Ends every client's answer and the threads; also done when the object goes.
    void stop();

    // From the road's thread: the newest state, and one beacon's JSON line.
    void publish(std::shared_ptr<const StationSnapshot> snapshot);
    void publishBeacon(std::string_view jsonLine);

    std::shared_ptr<const StationSnapshot> snapshot() const;

private:
    void route();
    std::int64_t nowMs() const;

    std::filesystem::path m_logFolder;
    Limits m_limits;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    RecordsWriter m_records;
    HostCheck m_hosts = HostCheck::forThisMachine({});
    std::function<std::int64_t()> m_nowMs;

    mutable std::mutex m_snapshotMutex;
    std::shared_ptr<const StationSnapshot> m_snapshot;
    EventHub m_events;
    std::atomic<size_t> m_eventClients{0};
    // The logs are read for one chart and one /api/records at a time, so that memory stays
    // bounded however many clients ask; a long download does not hold up the chart.
    std::mutex m_logReading;
    std::mutex m_recordsReading;
};

} // namespace kavetra
