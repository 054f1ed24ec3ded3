// The durable forwarding queue: what one beacon costs on disk.

#include "core/forward/ForwardQueue.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace kavetra;
namespace fs = std::filesystem;

fs::path scratchFolder(const char* name) {
    const fs::path folder =
        fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// One live beacon into the queue: appended and made durable (fdatasync), as the road's commit
// does after each read.
void BM_QueueAppendWithFsync(benchmark::State& state) {
    const fs::path folder = scratchFolder("kavetra-bench-queue");
    auto queue = ForwardQueue::open(folder / "satnogs.queue", {}).queue;
    const QueuedBeacon beacon{1797130900123, std::string(92, '\x5A')};
    for (auto _ : state) {
        queue->append(beacon);
        benchmark::DoNotOptimize(queue->sync());
    }
    state.SetItemsProcessed(state.iterations());
    queue.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_QueueAppendWithFsync)->UseRealTime();

// One delivered beacon leaving the queue: its acknowledgement made durable (and, now and then,
// the delivered front cut off the file).
void BM_QueueRemoveDelivered(benchmark::State& state) {
    const fs::path folder = scratchFolder("kavetra-bench-queue-ack");
    auto queue = ForwardQueue::open(folder / "satnogs.queue", {}).queue;
    const QueuedBeacon beacon{1797130900123, std::string(92, '\x5A')};
    for (auto _ : state) {
        state.PauseTiming();
        if (queue->empty()) {
            for (int i = 0; i < 10000; ++i) {
                queue->append(beacon);
            }
            queue->sync();
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(queue->removeFront(1));
    }
    state.SetItemsProcessed(state.iterations());
    queue.reset();
    fs::remove_all(folder);
}
BENCHMARK(BM_QueueRemoveDelivered)->UseRealTime();

// A backlog of beacons that all passed the queue's age limit (a station whose target was away
// for over a month), dropped at the next beacon: one pass over the file, however many there are
// (goal: 1,000,000 in at most 1 s). The queue is copied from one made once, so each run starts
// from the same files.
void BM_QueueDropExpired(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    const fs::path folder = scratchFolder("kavetra-bench-queue-expiry");
    const fs::path made = folder / "made";
    fs::create_directories(made);
    const std::int64_t firstMs = 1797130900123;
    {
        auto queue = ForwardQueue::open(made / "satnogs.queue", {}).queue;
        QueuedBeacon beacon{firstMs, std::string(92, '\x5A')};
        for (int i = 0; i < count; ++i) {
            beacon.receivedAtMs = firstMs + i;
            queue->append(beacon);
        }
        queue->sync();
    }
    const ForwardQueue::Limits limits;
    // Every beacon a day past the limit.
    const std::int64_t nowMs = firstMs + count + limits.maxAge.count() + 24LL * 3600 * 1000;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path run = folder / "run";
        fs::remove_all(run);
        fs::copy(made, run);
        // The copy on disk first: its write-back is no part of the drop.
        ::sync();
        auto queue = ForwardQueue::open(run / "satnogs.queue", limits).queue;
        state.ResumeTiming();
        const size_t dropped = queue->dropBeyondLimits(nowMs);
        state.PauseTiming();
        if (dropped != static_cast<size_t>(count) || !queue->empty()) {
            state.SkipWithError("not every expired beacon was dropped");
        }
        queue.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    fs::remove_all(folder);
}
BENCHMARK(BM_QueueDropExpired)
    ->Arg(32768)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
