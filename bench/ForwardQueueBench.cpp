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
    QueueOpenReport report;
    std::string error;
    auto queue = ForwardQueue::open(folder / "satnogs.queue", {}, report, error);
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
    QueueOpenReport report;
    std::string error;
    auto queue = ForwardQueue::open(folder / "satnogs.queue", {}, report, error);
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

} // namespace
