#pragma once

#include "apps/station/HostCheck.h"
#include "apps/station/StationMessages.h"
#include "core/config/ListenAddress.h"
#include "core/watch/EventHub.h"
#include "core/watch/StationSnapshot.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
struct Request;
struct Response;
} // namespace httplib

namespace kavetra {

// The station's web server: the status page, /metrics, /healthz, /api/status, /api/series,
// /api/records, /api/passes and /events. It runs on threads of its own and reads only the snapshots
// the road publishes and the daily logs, so that no client, however slow or many, can delay a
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
        // /api/records answers at once (each reads the logs and holds a few hundred kB); further
        // ones are answered 503 with Retry-After.
        size_t recordAnswers = 2;
        std::chrono::seconds recordsRetryAfter{10};
    };

    StatusServer(std::filesystem::path logFolder, Limits limits);
    ~StatusServer();
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    // The names a request's Host may give (before start()); by default the machine's own.
    void setHostCheck(HostCheck hosts) { m_hosts = std::move(hosts); }
    // The clock of the chart's ranges (tests set their own); empty: the system's.
    void setClock(std::function<std::int64_t()> nowMs) { m_nowMs = std::move(nowMs); }

    // Binds and starts serving; an empty text, or why it cannot listen.
    std::string start(const ListenAddress& address);
    // The port bound (a port 0 asked picks one).
    int port() const { return m_port; }
    // Ends every client's answer and the threads at once, whatever the clients do (one that
    // reads nothing included); also done when the object goes.
    void stop();

    // From the road's thread: the newest state, and one beacon's JSON line.
    void publish(std::shared_ptr<const StationSnapshot> snapshot);
    void publishBeacon(std::string_view jsonLine);

    std::shared_ptr<const StationSnapshot> snapshot() const;

private:
    // One named handler per endpoint; route() sets them, and what every request passes first.
    void route();
    void serveMetrics(httplib::Response& res) const;
    void serveHealth(httplib::Response& res) const;
    void serveStatus(httplib::Response& res) const;
    void serveSeries(const httplib::Request& req, httplib::Response& res);
    void serveRecords(const httplib::Request& req, httplib::Response& res);
    void servePasses(const httplib::Request& req, httplib::Response& res) const;
    void serveTrack(const httplib::Request& req, httplib::Response& res) const;
    void serveEvents(httplib::Response& res);
    // Shuts down the connections still open, so that their threads return now.
    void closeConnections() const;
    // An /api/records answer ended: memory is given back when none runs any more.
    void recordAnswerEnded();
    std::int64_t nowMs() const;

    std::filesystem::path m_logFolder;
    Limits m_limits;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    HostCheck m_hosts = HostCheck::forThisMachine({});
    std::function<std::int64_t()> m_nowMs;
    std::atomic<bool> m_stopping{false};
    // Set when the serving thread is done.
    std::atomic<bool> m_served{false};
    std::mutex m_servedMutex;
    std::condition_variable m_servedChanged;
    StationMessages m_messages;

    mutable std::mutex m_snapshotMutex;
    std::shared_ptr<const StationSnapshot> m_snapshot;
    EventHub m_events;
    std::atomic<size_t> m_eventClients{0};
    // The logs are read for one chart at a time, and for a few /api/records answers, so that
    // memory stays bounded however many clients ask; a long download does not hold up the chart.
    std::mutex m_logReading;
    std::atomic<size_t> m_recordAnswers{0};
};

} // namespace kavetra
