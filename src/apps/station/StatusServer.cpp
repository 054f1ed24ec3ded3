#include "apps/station/StatusServer.h"

#include "StatusPageAssets.h"
#include "core/telemetry/ChannelKeys.h"
#include "core/telemetry/ReceiveTime.h"
#include "core/watch/LogHistory.h"
#include "core/watch/MetricsText.h"
#include "core/watch/ProcessFigures.h"
#include "core/watch/StatusJson.h"

#include <httplib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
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
    case 431:
        return "request header fields too large";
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
    static_cast<BackloggedServer&>(*m_server).setBacklog(static_cast<int>(limits.backlog));
    m_port = address.port;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return {};
}

void StatusServer::stop() {
    m_events.close();
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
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
        if (res.status == 400 && !req.method.empty() && res.body.empty()) {
            res.status = 431;
        }
        if (res.body.empty()) {
            plainAnswer(res, res.status, reasonOf(res.status));
        }
    });
    server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        plainAnswer(res, 500, "internal error");
    });

    for (const auto& asset : page::assets) {
        server.Get(std::string(asset.path), [&asset](const Request&, Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(asset.bytes.data(), asset.bytes.size(), std::string(asset.type));
        });
    }
    server.Get("/metrics", [this](const Request&, Response& res) {
        const auto current = snapshot();
        if (!current) {
            plainAnswer(res, 503, "starting");
            return;
        }
        res.set_content(metricsText(*current, readProcessFigures()),
                        std::string(metricsContentType));
    });
    server.Get("/healthz", [this](const Request&, Response& res) {
        const auto current = snapshot();
        if (!current) {
            plainAnswer(res, 503, "starting");
            return;
        }
        HealthReport report = healthReport(*current);
        res.status = report.healthy ? 200 : 503;
        jsonAnswer(res, std::move(report.json));
    });
    server.Get("/api/status", [this](const Request&, Response& res) {
        const auto current = snapshot();
        if (!current) {
            plainAnswer(res, 503, "starting");
            return;
        }
        jsonAnswer(res, statusJson(*current));
    });
    server.Get("/api/series", [this](const Request& req, Response& res) {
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
    });
    server.Get("/api/records", [this](const Request& req, Response& res) {
        bool repeated = false;
        const auto sinceText = singleParam(req, "since", repeated);
        const auto untilText = singleParam(req, "until", repeated);
        const auto format = singleParam(req, "format", repeated).value_or("jsonl");
        std::optional<std::int64_t> since;
        std::optional<std::int64_t> until;
        if (sinceText) {
            since = commandLineTime(*sinceText);
        }
        if (untilText) {
            until = commandLineTime(*untilText);
        }
        if (repeated || (sinceText && !since) || (untilText && !until) ||
            (format != "jsonl" && format != "csv")) {
            plainAnswer(res, 400,
                        "give since and until as 2026-12-01 or 2026-12-01T12:00 (UTC), and "
                        "format=jsonl or csv");
            return;
        }
        if (!m_records) {
            plainAnswer(res, 404, "no records here");
            return;
        }
        const bool csv = format == "csv";
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            csv ? "text/csv; charset=utf-8" : "application/jsonl",
            [this, since, until, csv](size_t, httplib::DataSink& sink) {
                const std::lock_guard lock(m_recordsReading);
                const bool written = m_records(since, until, csv, [&sink](std::string_view text) {
                    return sink.write(text.data(), text.size());
                });
                if (written) {
                    sink.done();
                }
                return written;
            });
    });
    server.Get("/events", [this](const Request&, Response& res) {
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
    });
}

} // namespace kavetra
