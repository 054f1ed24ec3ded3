// Forwarding over loopback HTTP to a peer in the same process: a 10000-beacon backlog after an
// outage, and what forwarding adds to one live beacon in the steady state.

#include "core/forward/ForwardQueue.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "live/ForwardService.h"
#include "support/ForwardTestPeer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

using namespace kavetra;
using test::HttpPeer;

constexpr int backlog = 10000;

std::filesystem::path stateOf(const QTemporaryDir& folder) {
    return std::filesystem::path(folder.path().toStdString()) / "state";
}

Configuration targetAt(HttpPeer& peer, bool influx) {
    Configuration configuration;
    configuration.callsign = "DL0ABC";
    configuration.latitude = 49.73145;
    configuration.longitude = 8.95564;
    if (influx) {
        configuration.influxUrl = peer.url(QStringLiteral("/write?db=kavetra")).toStdString();
    } else {
        configuration.sidsUrl = peer.url(QStringLiteral("/api/telemetry/")).toStdString();
    }
    return configuration;
}

// The queue as an outage leaves it: `count` beacons on disk, none delivered.
void fillQueue(const std::filesystem::path& file, int count) {
    std::filesystem::create_directories(file.parent_path());
    auto queue = ForwardQueue::open(file, {}).queue;
    for (int i = 0; i < count; ++i) {
        queue->append({1797130900123 + i * 1000LL, "\x01\x02" + synthetic::payload(i)});
    }
    queue->sync();
}

// Arg 0: the SatNOGS DB (one post per beacon), 1: InfluxDB (1000 points per request).
void BM_ForwardBacklogOf10000(benchmark::State& state) {
    const bool influx = state.range(0) == 1;
    HttpPeer peer(
        [influx](int, const HttpPeer::Request&) { return HttpPeer::answer(influx ? 204 : 201); });
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        fillQueue(stateOf(folder) / (influx ? "influxdb.queue" : "satnogs.queue"), backlog);
        ForwardService service(targetAt(peer, influx), stateOf(folder));
        state.ResumeTiming();
        service.start();
        test::waitFor([&] { return service.targets()[0]->queue().empty(); }, 600000);
        state.PauseTiming();
        if (service.targets()[0]->deliveredCount() != backlog) {
            state.SkipWithError("not everything was delivered");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * backlog);
}
BENCHMARK(BM_ForwardBacklogOf10000)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// One live beacon while the target is up. The time is what forwarding adds to the beacon's road:
// taken (duplicate rule, queue append) and committed (fdatasync) before the beacon counts as
// received; the post, the answer and the acknowledgement (fdatasync) follow in the background,
// and their mean is the counter delivered_ms.
void BM_ForwardSteadyStatePerBeacon(benchmark::State& state) {
    HttpPeer peer([](int, const HttpPeer::Request&) { return HttpPeer::answer(201); });
    QTemporaryDir folder;
    ForwardService service(targetAt(peer, false), stateOf(folder));
    service.start();
    int index = 0;
    double deliveredSeconds = 0;
    const auto start = std::chrono::system_clock::now();
    for (auto _ : state) {
        ++index;
        const std::string frame = "\x01\x02" + synthetic::payload(index);
        const auto before = std::chrono::steady_clock::now();
        service.take(frame, start + std::chrono::seconds(index));
        service.syncAndSend();
        const auto added = std::chrono::steady_clock::now();
        test::waitFor([&] { return service.targets()[0]->queue().empty(); }, 60000);
        const auto delivered = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(added - before).count());
        deliveredSeconds += std::chrono::duration<double>(delivered - before).count();
    }
    state.counters["delivered_ms"] =
        benchmark::Counter(deliveredSeconds * 1000 / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ForwardSteadyStatePerBeacon)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
