#include "core/receive/BeaconRoad.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/RecordStore.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace kavetra;
namespace fs = std::filesystem;

fs::path benchFolder(const char* name) {
    const fs::path folder = fs::temp_directory_path() / (std::string("kavetra-bench-") + name +
                                                         "-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

// The core's share of one live beacon when the store already holds 9999 records: the read cut
// into a frame, the receive time, the decoding and the daily log written and synced to disk.
// The window's view and chart come on top.
void BM_LiveBeaconAt9999Records(benchmark::State& state) {
    const fs::path folder = benchFolder("live");
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics;
    BeaconRoad road({store, receiveTime, diagnostics}, folder);
    const std::string frame = synthetic::beaconFrame(synthetic::payload(5));
    for (auto _ : state) {
        state.PauseTiming();
        store.clearStore();
        while (store.recordCount() < RecordStore::storeCapacity - 1) {
            (void)store.appendRecord();
        }
        state.ResumeTiming();
        if (road.receive(frame) != 1 || road.waitingCount() != 0) {
            state.SkipWithError("the beacon was not logged");
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_LiveBeaconAt9999Records)->Unit(benchmark::kMicrosecond);

// A burst of 5000 beacons in one read through the road: decoded, logged, synced once.
void BM_LiveBurstOf5000(benchmark::State& state) {
    const fs::path folder = benchFolder("burst");
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics{0};
    BeaconRoad road({store, receiveTime, diagnostics}, folder);
    std::string burst;
    for (int i = 0; i < 5000; ++i) {
        burst += synthetic::beaconFrame(synthetic::payload(i));
    }
    for (auto _ : state) {
        state.PauseTiming();
        store.clearStore();
        state.ResumeTiming();
        if (road.receive(burst) != 5000) {
            state.SkipWithError("beacons were lost");
        }
    }
    state.SetItemsProcessed(state.iterations() * 5000);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_LiveBurstOf5000)->Unit(benchmark::kMillisecond);

// While the log fails, a beacon is still decoded at once; its chunk waits (and the log is tried
// again with every beacon).
void BM_LiveBeaconWhileTheLogFails(benchmark::State& state) {
    const fs::path folder = benchFolder("failing") / "missing";
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics{0};
    BeaconRoad road({store, receiveTime, diagnostics}, folder);
    const std::string frame = synthetic::beaconFrame(synthetic::payload(5));
    for (auto _ : state) {
        if (store.isFull()) {
            state.PauseTiming();
            store.clearStore();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(road.receive(frame));
    }
    std::error_code ignored;
    fs::remove_all(folder.parent_path(), ignored);
}
BENCHMARK(BM_LiveBeaconWhileTheLogFails)->Unit(benchmark::kMicrosecond)->Iterations(50000);

} // namespace
