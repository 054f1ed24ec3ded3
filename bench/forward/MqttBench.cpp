// Forwarding to a local MQTT broker (Debian's mosquitto, started on a free loopback port): a
// 10000-beacon backlog after an outage, each beacon acknowledged with a PUBACK before it leaves
// the queue.

#include "core/forward/ForwardQueue.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "live/MqttSender.h"
#include "support/MosquittoServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

using namespace kavetra;

// Also the delivered count that each run must reach.
constexpr int backlog = 10000;

// Goal: at most 5 s for the backlog.
void BM_MqttBacklogOf10000(benchmark::State& state) {
    // An empty program path means no mosquitto was found; the benchmark is then reported as
    // skipped.
    if (test::MosquittoServer::program().isEmpty()) {
        state.SkipWithError("mosquitto is not installed");
        return;
    }
    // One broker serves every iteration, with its files in a temporary folder of their own.
    QTemporaryDir brokerFolder;
    test::MosquittoServer broker(brokerFolder.path(), {});
    for (auto _ : state) {
        // Making and filling the queue is left out of the timing, so only the delivery is timed.
        state.PauseTiming();
        QTemporaryDir folder;
        auto queue = ForwardQueue::open(
                         std::filesystem::path(folder.path().toStdString()) / "mqtt.queue", {})
                         .queue;
        for (int i = 0; i < backlog; ++i) {
            // Beacons lie 1000 ms apart from 1797130900123 ms on: beacon 3 is at 1797130903123.
            queue->append({1797130900123 + i * 1000LL, "\x01\x02" + synthetic::payload(i)});
        }
        queue->sync();
        Configuration configuration;
        configuration.mqttUrl = broker.url();
        configuration.callsign = "DL0ABC";
        const SenderContext context{configuration,   *queue, {}, std::chrono::seconds(30),
                                    RetrySchedule{}, 0,      {}};
        MqttSender sender(context);
        state.ResumeTiming();
        // wake starts the sending; waitFor then waits until the queue is empty, with 600000 as its
        // limit.
        sender.wake();
        qttest::waitFor([&] { return queue->empty(); }, 600000);
        state.PauseTiming();
        // An empty queue alone is not enough: fewer than backlog deliveries is reported as an
        // error.
        if (sender.deliveredCount() != backlog) {
            state.SkipWithError("not everything was delivered");
        }
        sender.stop();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * backlog);
}
BENCHMARK(BM_MqttBacklogOf10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

// The Qt application object is made first and lives through every benchmark, for the Qt classes
// that the sender and broker use.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
