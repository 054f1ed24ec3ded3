#include "apps/station/StatusServer.h"

#include "StatusPageAssets.h"
#include "apps/station/PassesAnswer.h"
#include "apps/station/RecordsAnswer.h"
#include "apps/station/TrackAnswer.h"
#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/ReceiveTime.h"
#include "core/watch/LogHistory.h"
#include "core/watch/MetricsText.h"
#include "core/watch/ProcessFigures.h"
#include "core/watch/StatusJson.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace kavetra {

namespace {

using httplib::Request;
using httplib::Response;

constexpr std::int64_t hourMs = 60LL * 60 * 1000;
constexpr auto eventKeepAlive = std::chrono::seconds(15);
// A client of /events gets at most this many status events a second.
constexpr auto statusEventSpacing = std::chrono::milliseconds(250);

// httplib's threads, with a bound on the connections that wait for one: the accepting thread
// waits while the queue is full, and further connections wait in the system's backlog instead
// of in our memory.
class BoundedPool : public httplib::TaskQueue {
public:
    BoundedPool(size_t threads, size_t queued) : m_queued(queued) {
        for (size_t i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] { work(); });
        }
    }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_jobs.size() < m_queued || m_shutdown; });
        m_jobs.push_back(std::move(fn));
        m_ready.notify_one();
    }

    void shutdown() override {
        {
            const std::lock_guard lock(m_mutex);
            m_shutdown = true;
        }
        m_ready.notify_all();
        m_room.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty() || m_shutdown; });
                if (m_jobs.empty()) {
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_room.notify_one();
            }
            job();
        }
    }

    const size_t m_queued;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_shutdown = false;
};

// httplib listens with a backlog of 5 connections, too few for a burst of clients on a busy
// computer: the system drops the others' SYNs and they try again a second later. Listening
// again on the bound socket sets a longer one.
class BackloggedServer : public httplib::Server {
public:
    bool setBacklog(int connections) { return ::listen(svr_sock_, connections) == 0; }

    // The port bound: the one asked, or the one the system picked for port 0.
    int boundPort() const {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        if (::getsockname(svr_sock_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return -1;
        }
        return ntohs(address.ss_family == AF_INET6
                         ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                         : reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
};

void plainAnswer(Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void jsonAnswer(Response& res, std::string json) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(json), "application/json");
}

// httplib compresses with brotli at its highest quality when a browser accepts it: hundreds of
// milliseconds for the chart library on a small computer, and again for every status event.
// gzip costs a few. (The request is httplib's own, not const; the handler only sees it so.)
void offerOnlyGzip(Request& req) {
    const auto accepted = req.headers.find("Accept-Encoding");
    if (accepted == req.headers.end()) {
        return;
    }
    const bool gzip = accepted->second.find("gzip") != std::string::npos;
    req.headers.erase(accepted);
    if (gzip) {
        req.headers.emplace("Accept-Encoding", "gzip");
    }
}

std::string reasonOf(int status) {
    switch (status) {
    case 400:
        return "bad request";
    case 404:
        return "not found";
    case 405:
        return "only GET and HEAD";
    case 414:
        return "URI too long";
    case 421:
        return "this server does not answer to that host name";
    case 431:
        return "request header fields too large";
    case 505:
        return "HTTP/1.0 and HTTP/1.1 only";
    default:
        return "error " + std::to_string(status);
    }
}

std::optional<int> channelOfKey(const std::string& key) {
    for (int channel = 0; channel < channelCount; ++channel) {
        if (channelKey(channel) == key) {
            return channel;
        }
    }
    return std::nullopt;
}

// A query parameter given at most once; `bad` when it is given more often.
std::optional<std::string> singleParam(const Request& req, const char* key, bool& bad) {
    const size_t count = req.get_param_value_count(key);
    if (count > 1) {
        bad = true;
    }
    return count == 0 ? std::nullopt : std::optional(req.get_param_value(key));
}

// The query of /api/records; none when it is not one.
std::optional<RecordsQuery> recordsQuery(const Request& req) {
    bool repeated = false;
    const auto sinceText = singleParam(req, "since", repeated);
    const auto untilText = singleParam(req, "until", repeated);
    const auto format = singleParam(req, "format", repeated).value_or("jsonl");
    const auto rx = singleParam(req, "rx", repeated).value_or("0");
    RecordsQuery query;
    query.csv = format == "csv";
    query.rxColumn = rx == "1";
    if (sinceText) {
        query.since = commandLineTime(*sinceText);
    }
    if (untilText) {
        query.until = commandLineTime(*untilText);
    }
    if (repeated || (sinceText && !query.since) || (untilText && !query.until) ||
        (format != "jsonl" && !query.csv) || (rx != "0" && rx != "1")) {
        return std::nullopt;
    }
    return query;
}

// The page with the state in a JSON data block where it says <!--status-->: data, never run
// (the page's security policy runs no inline script anyway). A "<" inside the JSON could end
// the block: it goes in as \u003c, which JSON reads back the same.
std::string pageWithStatus(std::string_view page, const std::string& json) {
    constexpr std::string_view mark = "<!--status-->";
    const size_t at = page.find(mark);
    if (at == std::string_view::npos || json.empty()) {
        return std::string(page);
    }
    std::string out(page.substr(0, at));
    out += "<script type=\"application/json\" id=\"initial-status\">";
    for (const char c : json) {
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    out += "</script>";
    out += page.substr(at + mark.size());
    return out;
}

} // namespace

StatusServer::StatusServer(std::filesystem::path logFolder, Limits limits)
    : m_logFolder(std::move(logFolder)), m_limits(limits),
      m_server(std::make_unique<BackloggedServer>()) {}

StatusServer::~StatusServer() {
    stop();
}

std::int64_t StatusServer::nowMs() const {
    if (m_nowMs) {
        return m_nowMs();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string StatusServer::start(const ListenAddress& address) {
    const Limits limits = m_limits;
    m_server->new_task_queue = [limits] { return new BoundedPool(limits.threads, limits.queued); };
    m_server->set_read_timeout(limits.idle);
    m_server->set_write_timeout(limits.idle);
    // One request per connection: a client that sent something wrong, or nothing more, never
    // holds a thread for the idle time. Nothing here is asked for often enough to need more.
    m_server->set_keep_alive_max_count(1);
    m_server->set_payload_max_length(0);
    // Every answer, errors included: nothing of ours runs scripts from elsewhere or is taken
    // for another type than it says.
    m_server->set_default_headers({{"Content-Security-Policy", "default-src 'self'"},
                                   {"X-Content-Type-Options", "nosniff"},
                                   {"Referrer-Policy", "no-referrer"}});
    route();
    if (!m_server->bind_to_port(address.host, address.port)) {
        return "cannot listen on " + address.host + ":" + std::to_string(address.port) +
               " (in use, or no such address here)";
    }
    auto& backlogged = static_cast<BackloggedServer&>(*m_server);
    backlogged.setBacklog(static_cast<int>(limits.backlog));
    m_port = backlogged.boundPort();
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        const std::lock_guard lock(m_servedMutex);
        m_served = true;
        m_servedChanged.notify_all();
    });
    return {};
}

void StatusServer::stop() {
    m_stopping = true;
    m_events.close();
    if (!m_thread.joinable()) {
        return;
    }
    m_server->stop();
    // A client that reads nothing (or sends nothing) would hold its thread until the idle time
    // ends, and the station's stop with it: its connection is shut down instead. Again until
    // the threads are done, for the connections accepted meanwhile.
    while (!m_served.load()) {
        closeConnections();
        std::unique_lock lock(m_servedMutex);
        m_servedChanged.wait_for(lock, std::chrono::milliseconds(50),
                                 [this] { return m_served.load(); });
    }
    m_thread.join();
}

void StatusServer::publish(std::shared_ptr<const StationSnapshot> snapshot) {
    {
        const std::lock_guard lock(m_snapshotMutex);
        m_snapshot = std::move(snapshot);
    }
    m_events.touch();
}

void StatusServer::publishBeacon(std::string_view jsonLine) {
    m_events.publish(sseMessage("beacon", jsonLine));
}

std::shared_ptr<const StationSnapshot> StatusServer::snapshot() const {
    const std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

void StatusServer::route() {
    httplib::Server& server = *m_server;
    server.set_pre_routing_handler([this](const Request& req, Response& res) {
        offerOnlyGzip(const_cast<Request&>(req));
        if (!m_hosts.allows(req.get_header_value("Host"))) {
            plainAnswer(res, 421, "this server does not answer to that host name (HTTP_HOSTS)");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            plainAnswer(res, 405, "only GET and HEAD");
            return httplib::Server::HandlerResponse::Handled;
        }
        size_t headerBytes = 0;
        for (const auto& [name, value] : req.headers) {
            headerBytes += name.size() + value.size() + 4;
        }
        if (headerBytes > m_limits.headerBytes) {
            plainAnswer(res, 431, "request header fields too large");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!req.path.starts_with('/')) {
            plainAnswer(res, 400, "a path on this server, please");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const Request& req, Response& res) {
        // httplib answers 400 to a request whose header lines it would not read: with the
        // request line read, that is a header line longer than it takes.
        // httplib refuses with 400 also a request line of another version, and a header
        // line longer than it takes after a request line it read.
        if (res.status == 400 && res.body.empty()) {
            static const std::set<std::string> methods = {
                "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};
            if (req.version.starts_with("HTTP/") && req.version != "HTTP/1.0" &&
                req.version != "HTTP/1.1") {
                res.status = 505;
            } else if (methods.contains(req.method) && !req.version.empty()) {
                res.status = 431;
            }
        }
        if (res.body.empty()) {
            plainAnswer(res, res.status, reasonOf(res.status));
        }
    });
    server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        plainAnswer(res, 500, "internal error");
    });

    for (const auto& asset : page::assets) {
        server.Get(std::string(asset.path), [this, &asset](const Request&, Response& res) {
            res.set_header("Cache-Control", "no-cache");
            if (asset.path == "/") {
                // The first answer carries the current state, so the first paint shows it.
                const auto current = snapshot();
                res.set_content(pageWithStatus(asset.bytes, current ? statusJson(*current) : ""),
                                std::string(asset.type));
                return;
            }
            res.set_content(asset.bytes.data(), asset.bytes.size(), std::string(asset.type));
        });
    }
    server.Get("/metrics", [this](const Request&, Response& res) { serveMetrics(res); });
    server.Get("/healthz", [this](const Request&, Response& res) { serveHealth(res); });
    server.Get("/api/status", [this](const Request&, Response& res) { serveStatus(res); });
    server.Get("/api/series", [this](const Request& req, Response& res) { serveSeries(req, res); });
    server.Get("/api/records",
               [this](const Request& req, Response& res) { serveRecords(req, res); });
    server.Get("/api/passes", [this](const Request& req, Response& res) { servePasses(req, res); });
    server.Get("/api/track", [this](const Request& req, Response& res) { serveTrack(req, res); });
    server.Get("/events", [this](const Request&, Response& res) { serveEvents(res); });
}

void StatusServer::serveMetrics(Response& res) const {
    const auto current = snapshot();
    if (!current) {
        plainAnswer(res, 503, "starting");
        return;
    }
    res.set_content(metricsText(*current, readProcessFigures()), std::string(metricsContentType));
}

void StatusServer::serveHealth(Response& res) const {
    const auto current = snapshot();
    if (!current) {
        plainAnswer(res, 503, "starting");
        return;
    }
    HealthReport report = healthReport(*current);
    res.status = report.healthy ? 200 : 503;
    jsonAnswer(res, std::move(report.json));
}

void StatusServer::serveStatus(Response& res) const {
    const auto current = snapshot();
    if (!current) {
        plainAnswer(res, 503, "starting");
        return;
    }
    jsonAnswer(res, statusJson(*current));
}

void StatusServer::serveSeries(const Request& req, Response& res) {
    bool repeated = false;
    const auto key = singleParam(req, "channel", repeated);
    const auto range = singleParam(req, "range", repeated).value_or("24h");
    const auto channel = key ? channelOfKey(*key) : std::nullopt;
    const std::int64_t hours = range == "24h"   ? 24
                               : range == "7d"  ? 24 * 7
                               : range == "30d" ? 24 * 30
                                                : 0;
    if (repeated || !channel || hours == 0) {
        plainAnswer(res, 400,
                    "give channel=<a key of kavetra-decode --list-channels> and "
                    "range=24h, 7d or 30d");
        return;
    }
    const std::int64_t now = nowMs();
    const std::lock_guard lock(m_logReading);
    jsonAnswer(res, chartSeriesJson(m_logFolder, *channel, now - hours * hourMs, now + 1));
}

void StatusServer::serveRecords(const Request& req, Response& res) {
    std::optional<RecordsQuery> query = recordsQuery(req);
    if (!query) {
        plainAnswer(res, 400,
                    "give since and until as 2026-12-01, 2026-12-01T12:00 or "
                    "2026-12-01T12:00:05 (UTC), format=jsonl or csv, and rx=1 for the "
                    "receive-time column of the CSV table");
        return;
    }
    // Each answer reads the logs on threads of its own and holds its buffers: a bound on how
    // many run at once bounds the memory however many clients ask.
    if (m_recordAnswers.fetch_add(1) >= m_limits.recordAnswers) {
        recordAnswerEnded();
        res.set_header("Retry-After", std::to_string(m_limits.recordsRetryAfter.count()));
        plainAnswer(res, 503, "too many /api/records answers at once; try again later");
        return;
    }
    // A log that cannot be read makes the answer an error before its first byte, not a short
    // list of records.
    auto plan = std::make_shared<RecordsPlan>(planRecords(m_logFolder, *query));
    if (const auto current = snapshot(); current && current->sky.known()) {
        const orbit::Sky& sky = *current->sky.sky;
        query->positions =
            std::make_shared<const orbit::RecordPositions>(sky.elements, sky.observer);
    }
    if (!plan->unreadable.empty()) {
        recordAnswerEnded();
        m_messages.error("/api/records: " + plan->unreadable + "; answered 500");
        plainAnswer(res, 500, plan->unreadable);
        return;
    }
    res.set_header("Cache-Control", "no-store");
    // Once the first byte is out, a failure can only cut the answer: it ends without the last
    // chunk of the chunked transfer, which every HTTP client reports as an incomplete answer.
    res.set_chunked_content_provider(
        query->csv ? "text/csv; charset=utf-8" : "application/jsonl",
        [this, plan, query = *query](size_t, httplib::DataSink& sink) {
            const std::string cut = writeRecords(
                *plan, query,
                [&sink](std::string_view text) { return sink.write(text.data(), text.size()); },
                m_stopping);
            if (!cut.empty()) {
                m_messages.warning("/api/records: " + cut + "; the answer was cut off");
                return false;
            }
            sink.done();
            return true;
        },
        [this](bool) { recordAnswerEnded(); });
}

void StatusServer::servePasses(const Request& req, Response& res) const {
    const auto current = snapshot();
    if (!current) {
        plainAnswer(res, 503, "starting");
        return;
    }
    if (!current->sky.known()) {
        plainAnswer(res, 404, "no passes without " + current->sky.missing);
        return;
    }
    bool repeated = false;
    const auto since = singleParam(req, "since", repeated);
    const auto until = singleParam(req, "until", repeated);
    const auto query = passesQuery(since, until, static_cast<double>(nowMs()) / 1000.0);
    if (repeated || !query) {
        plainAnswer(res, 400,
                    "give since and until as 2026-12-01, 2026-12-01T12:00 or "
                    "2026-12-01T12:00:05 (UTC), until after since and at most 30 days later");
        return;
    }
    jsonAnswer(res, passesAnswer(current->sky, m_logFolder, *query));
}

void StatusServer::serveTrack(const Request& req, Response& res) const {
    const auto current = snapshot();
    if (!current) {
        plainAnswer(res, 503, "starting");
        return;
    }
    if (!current->sky.known()) {
        plainAnswer(res, 404, "no track without " + current->sky.missing);
        return;
    }
    const orbit::Sky& sky = *current->sky.sky;
    bool repeated = false;
    const auto since = singleParam(req, "since", repeated);
    const auto until = singleParam(req, "until", repeated);
    const auto step = singleParam(req, "step", repeated);
    const auto query = trackQuery(since, until, step, static_cast<double>(nowMs()) / 1000.0,
                                  86400.0 / sky.elements.meanMotion);
    if (repeated || !query) {
        plainAnswer(res, 400,
                    "give since and until as 2026-12-01, 2026-12-01T12:00 or "
                    "2026-12-01T12:00:05 (UTC), until after since and at most 2 days later, "
                    "and step in seconds from 10 to 3600");
        return;
    }
    jsonAnswer(res, trackAnswer(sky.model, *query));
}

void StatusServer::recordAnswerEnded() {
    if (m_recordAnswers.fetch_sub(1) == 1) {
        // The answers' buffers and the readers' batches were freed into the threads' arenas:
        // give them back to the system, so that a year-long answer does not keep its size.
        ::malloc_trim(0);
    }
}

void StatusServer::serveEvents(Response& res) {
    if (m_eventClients.fetch_add(1) >= m_limits.eventClients) {
        --m_eventClients;
        plainAnswer(res, 503, "too many clients of /events");
        return;
    }
    struct Progress {
        std::uint64_t last = 0;
        std::uint64_t version = 0;
        std::chrono::steady_clock::time_point lastStatus;
    };
    auto progress = std::make_shared<Progress>();
    progress->last = m_events.lastNumber();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, progress](size_t, httplib::DataSink& sink) {
            const auto sinceStatus = std::chrono::steady_clock::now() - progress->lastStatus;
            if (sinceStatus < statusEventSpacing) {
                std::this_thread::sleep_for(statusEventSpacing - sinceStatus);
            }
            const EventHub::Batch batch =
                m_events.waitAfter(progress->last, progress->version, eventKeepAlive);
            if (batch.closed) {
                return false; // the station ends: the connection goes at once
            }
            std::string text;
            for (const std::string& message : batch.messages) {
                text += message;
            }
            if (batch.version != progress->version) {
                if (const auto current = snapshot()) {
                    text += sseMessage("status", statusJson(*current));
                    progress->lastStatus = std::chrono::steady_clock::now();
                }
            }
            if (text.empty()) {
                text = ": still here\n\n";
            }
            progress->last = batch.last;
            progress->version = batch.version;
            return sink.write(text.data(), text.size());
        },
        [this](bool) { --m_eventClients; });
}

void StatusServer::closeConnections() const {
    // httplib keeps the connections' sockets to itself: they are found among the process's
    // descriptors as the connected sockets whose local port is the one served.
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(folder)) {
        int fd = -1;
        const std::string_view name = entry->d_name;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() ||
            fd == ::dirfd(folder)) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
            continue;
        }
        int port = -1;
        if (local.ss_family == AF_INET) {
            port = ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
        } else if (local.ss_family == AF_INET6) {
            port = ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
        }
        if (port == m_port) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    ::closedir(folder);
}

} // namespace kavetra
