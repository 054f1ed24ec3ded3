// The station's web server, in the process as the station runs it: /metrics under repeated
// scrapes, a 30-day chart series, what 50 clients of /events add to the road's publishing, and
// the status page's load in headless chromium over 30 daily logs of 10000 records.

#include "apps/station/StatusServer.h"
#include "core/kiss/KissLogWriter.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/Conversions.h"
#include "core/watch/LogHistory.h"
#include "support/HeadlessChromium.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace kavetra;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds in a day, used both to round the current time down to midnight and to step back one
// day per log.
constexpr std::int64_t dayMs = 24LL * 60 * 60 * 1000;

// Wall-clock rather than the steady Clock, because these values become receive times and day names
// in logs and snapshots.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A receive time text as the live feed writes it.
std::string clockText(std::int64_t ms) {
    return utcClockText(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms))) +
           " UTC";
}

// `days` daily logs up to today of `perDay` beacons each, spread over the day.
struct LogArchive {
    fs::path folder;
    // The folder name joins the process id and the day count, so archives of equal length in one
    // process share a folder; the destructor removes each one before the next benchmark builds its
    // own.
    LogArchive(int days, int perDay) {
        folder = fs::temp_directory_path() /
                 ("kavetra-watch-bench-" + std::to_string(::getpid()) + "-" + std::to_string(days));
        fs::create_directories(folder);
        // Integer division rounds down to the start of the current UTC day: a now of 2.3 days
        // gives 2 days.
        const std::int64_t today = nowMs() / dayMs * dayMs;
        int index = 0;
        // The days run from days-1 back down to 0, so the oldest file is written first and the
        // last is today. index keeps rising across days, so no two beacons in the archive share a
        // payload.
        for (int back = days - 1; back >= 0; --back) {
            const std::int64_t day = today - back * dayMs;
            std::string bytes;
            for (int i = 0; i < perDay; ++i) {
                // The offset (dayMs/2)*i/perDay spreads beacons over the first twelve hours of
                // each day. With 500 per day, beacon 250 lands at 43,200,000*250/500 = 21,600,000
                // ms, which is 6 h. Multiplying before dividing keeps precision, and 2.16e10 fits
                // easily in int64.
                bytes += timestampFrame(clockText(day + (dayMs / 2) * i / perDay));
                bytes += synthetic::beaconFrame(synthetic::payload(index++));
            }
            // One binary file per UTC day, each frame preceded by its timestamp frame, so the
            // bytes reach the disk unchanged.
            std::ofstream(folder / (utcDayText(day) + "_kavetra.kss"), std::ios::binary) << bytes;
        }
    }
    // Deletes the folder and every log in it when the benchmark's archive goes out of scope.
    ~LogArchive() { fs::remove_all(folder); }
};

// A connected station with a last record and two queues, so that /metrics and the page have every
// field to render. The times are relative to now: the connection started an hour ago and the first
// queue's slot holds a time one minute ago.
std::shared_ptr<StationSnapshot> busySnapshot() {
    auto snapshot = std::make_shared<StationSnapshot>();
    snapshot->version = "0.1.0";
    snapshot->callsign = "DL0KAV";
    snapshot->server = "127.0.0.1:8001";
    snapshot->connected = true;
    snapshot->connectionSinceMs = nowMs() - 3600000;
    snapshot->beaconsReceived = 123456;
    snapshot->lastBeaconMs = nowMs();
    TelemetryRecord record;
    record.rtcText = "2026-12-13 03:20:00";
    record.rxTimeText = clockText(nowMs());
    record.subsystemFlags = "10110011";
    // The values 0, 1.5, 3.0, … give each channel a distinct number.
    for (int channel = 0; channel < channelCount; ++channel) {
        record.channelValues[static_cast<size_t>(channel)] = channel * 1.5;
    }
    snapshot->lastRecord = record;
    snapshot->queues = {{"satnogs", "SatNOGS DB", 12, nowMs() - 60000, 1000, 2, "HTTP 201", 0, 0},
                        {"influxdb", "InfluxDB", 0, std::nullopt, 5000, 0, "HTTP 204", 0, 0}};
    snapshot->takenMs = nowMs();
    return snapshot;
}

// Binding to port 0 on loopback lets the kernel choose a free port, which getsockname reads back.
// The socket is closed at once, so the port is only known to be free at that moment. Returns 0 if
// bind or getsockname fails.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

struct RunningServer {
    std::unique_ptr<StatusServer> server;
    int port = 0;
    explicit RunningServer(const fs::path& logs) {
        server = std::make_unique<StatusServer>(logs, StatusServer::Limits{});
        server->publish(busySnapshot());
        port = freePort();
        // start reports failure as a non-empty text; an empty text means the server started.
        if (const std::string why = server->start({"127.0.0.1", port}); !why.empty()) {
            throw std::runtime_error(why);
        }
        httplib::Client client("127.0.0.1", port);
        // Polls /healthz up to 100 times at 20 ms, about 2 s. If it never answers, the constructor
        // still returns, and the benchmark's first request then fails.
        for (int i = 0; i < 100 && !client.Get("/healthz"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

// Nearest rank on a sorted copy; the parameter is taken by value, so the caller's order stays. The
// index is min(size-1, floor(fraction*size)). With 2000 samples, 0.99 gives index 1980; with 20
// samples, 0.5 gives index 10; a fraction of 1.0 is clamped to the last element, the maximum.
// Empty input gives 0.
double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<size_t>(fraction * samples.size()))];
}

// A scrape of /metrics (a connection each: the server answers one request per connection).
// Goal: p99 at most 2 ms.
void BM_MetricsScrape(benchmark::State& state) {
    // The temporary directory stands in as the log folder; this benchmark builds no archive.
    RunningServer running(fs::temp_directory_path());
    httplib::Client client("127.0.0.1", running.port);
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto answer = client.Get("/metrics");
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The sample is stored before this check, so a failed scrape still counts among the
        // timings; break ends the run after the skip.
        if (!answer || answer->status != 200) {
            state.SkipWithError("no answer");
            break;
        }
        benchmark::DoNotOptimize(answer->body.size());
    }
    state.counters["p50_ms"] = percentile(milliseconds, 0.50);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
}
// At 2000 iterations, p99 is index 1980, with 20 samples at or above it.
BENCHMARK(BM_MetricsScrape)->Iterations(2000)->Unit(benchmark::kMillisecond);

// The chart's 30-day series from 30 logs of 500 beacons. Goal: at most 100 ms.
void BM_ChartSeries30Days(benchmark::State& state) {
    const LogArchive archive(30, 500);
    const std::int64_t now = nowMs();
    size_t bytes = 0;
    for (auto _ : state) {
        // The lower bound, 30 days before now, lies before the oldest file's midnight 29 days ago,
        // so all 30 logs fall in range.
        const std::string series = chartSeriesJson(archive.folder, 8, now - 30 * dayMs, now + 1);
        bytes = series.size();
        benchmark::DoNotOptimize(series.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ChartSeries30Days)->Unit(benchmark::kMillisecond);

// What the road spends telling one beacon (its event and a new snapshot) with 0 or 50 clients
// of /events connected. Goal: 50 clients add at most 0.5 ms.
void BM_RoadPublishWithEventClients(benchmark::State& state) {
    RunningServer running(fs::temp_directory_path());
    // The argument is the number of /events readers: 0 or 50.
    const int clients = static_cast<int>(state.range(0));
    std::atomic<bool> stop{false};
    std::atomic<long long> received{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < clients; ++i) {
        // Each reader streams /events and adds every chunk's length to received. Returning false
        // once stop is set ends that stream at its next chunk. The 60 s read timeout bounds how
        // long a reader waits between chunks.
        readers.emplace_back([&] {
            httplib::Client client("127.0.0.1", running.port);
            client.set_read_timeout(60);
            client.Get("/events", [&](const char*, size_t length) {
                received += static_cast<long long>(length);
                return !stop.load();
            });
        });
    }
    // Half a second for the readers to connect before timing starts; nothing checks that they did.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string line =
        "{\"record\":1,\"rtc\":\"2026-12-13 03:20:00\",\"flags\":\"10110011\",\"rx\":\"x\","
        "\"values\":[1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0,9.0,10.0,11.0,12.0,13.0,14.0,15.0,16.0,"
        "17.0,18.0,19.0,20.0,21.0,22.0,23.0,24.0,25.0,26.0,27.0,28.0,29.0,30.0,31.0,32.0,33.0,"
        "34.0,35.0]}\n";
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto start = Clock::now();
        // The timed span covers the event and building and publishing a fresh snapshot.
        running.server->publishBeacon(line);
        running.server->publish(busySnapshot());
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // 50 beacons a second.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.ResumeTiming();
    }
    state.counters["p99_us"] = percentile(microseconds, 0.99);
    state.counters["received_bytes"] = static_cast<double>(received.load());
    // The flag only acts when a reader's callback next runs, so the server is stopped before the
    // threads are joined.
    stop = true;
    running.server->stop();
    for (std::thread& reader : readers) {
        reader.join();
    }
}
// 250 iterations with 20 ms pauses take about 5 s per argument.
BENCHMARK(BM_RoadPublishWithEventClients)
    ->Arg(0)
    ->Arg(50)
    ->Iterations(250)
    ->Unit(benchmark::kMicrosecond);

// The status page in headless chromium, 30 daily logs holding 10000 records: the load event
// (goal at most 300 ms) and the chart of the last 24 h drawn.
void BM_PageLoad(benchmark::State& state) {
    const std::string program = browsertest::chromiumProgram();
    // An empty program path means no browser was found, so the benchmark is skipped before any
    // archive is built.
    if (program.empty()) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    // 30 × 334 = 10,020 records, just over the 10,000 the page is meant to hold.
    const LogArchive archive(30, 334);
    RunningServer running(archive.folder);
    browsertest::HeadlessChromium browser(program);
    browser.openTab();
    const std::string url = "http://127.0.0.1:" + std::to_string(running.port) + "/";
    std::vector<double> load;
    std::vector<double> chart;
    for (auto _ : state) {
        browser.navigate(url);
        // Waits up to 30 s for the page's script to define kavetraChart and give it rows.
        browser.waitUntil("window.kavetraChart !== undefined && window.kavetraChart.numRows() > 0",
                          std::chrono::seconds(30));
        // loadEventEnd and performance.now() share the navigation's time origin, so both are
        // milliseconds from the start of navigation.
        load.push_back(
            browser.evaluate("performance.getEntriesByType('navigation')[0].loadEventEnd")
                .get<double>());
        chart.push_back(browser.evaluate("performance.now()").get<double>());
        // Any value of KAVETRA_PAGE_TIMING prints, on each iteration, the navigation entry and
        // each resource's name, start and end to stderr as JSON; the value itself is unused.
        if (const char* detail = std::getenv("KAVETRA_PAGE_TIMING")) {
            (void)detail;
            std::fprintf(
                stderr, "%s\n",
                browser
                    .evaluate("JSON.stringify([performance.getEntriesByType('navigation')[0]"
                              ".toJSON(), performance.getEntriesByType('resource').map("
                              "(r) => [r.name, r.startTime, r.responseEnd])])")
                    .get<std::string>()
                    .c_str());
        }
    }
    state.counters["load_event_ms_p50"] = percentile(load, 0.5);
    // A fraction of 1.0 is clamped to the last sorted sample, giving the slowest load.
    state.counters["load_event_ms_max"] = percentile(load, 1.0);
    state.counters["chart_drawn_ms_p50"] = percentile(chart, 0.5);
}
BENCHMARK(BM_PageLoad)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which parses benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
