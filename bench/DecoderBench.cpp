/*
 * Times how fast synthetic beacon payloads are decoded into a RecordStore, once one beacon at a
 * time and once as a whole store filled after emptying. The payloads are made before timing
 * starts, so their making is never timed. Each decode goes through a ReadingContext that joins the
 * store, the receive-time text and the diagnostic log.
 */
#include "core/synthetic/SyntheticBeacons.h"
#include "core/telemetry/BeaconDecoder.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace kavetra;

std::vector<std::string> payloads(int count) {
    std::vector<std::string> result;
    result.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        result.push_back(synthetic::payload(i));
    }
    return result;
}

// One beacon into a store that is emptied whenever it fills up.
void BM_DecodeBeacon(benchmark::State& state) {
    // The 64 payloads are used in turn by i modulo 64, so beacon 64 repeats beacon 0.
    const std::vector<std::string> beacons = payloads(64);
    RecordStore store;
    std::string receiveTime = synthetic::receiveTime(0);
    DiagnosticLog diagnostics;
    ReadingContext context{store, receiveTime, diagnostics};
    size_t i = 0;
    for (auto _ : state) {
        // Emptying the store once it is full gives every timed decode room in the store; the
        // clearing is inside the timed loop, so its cost is spread over the iterations.
        if (store.isFull()) {
            store.clearStore();
        }
        // The log is replaced once its text passes 64 MiB (64u << 20 is 67,108,864 bytes), so
        // memory stays bounded over millions of iterations.
        if (diagnostics.text().size() > (64u << 20)) {
            diagnostics = DiagnosticLog();
        }
        benchmark::DoNotOptimize(decodeBeacon(beacons[i++ % beacons.size()], context));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeBeacon);

// An emptied store filled with 10000 beacons, as a file load does.
void BM_FillStore(benchmark::State& state) {
    const std::vector<std::string> beacons = payloads(RecordStore::storeCapacity);
    RecordStore store;
    std::string receiveTime = synthetic::receiveTime(0);
    for (auto _ : state) {
        // A new log for each fill, so the text of earlier fills does not pile up.
        DiagnosticLog diagnostics;
        ReadingContext context{store, receiveTime, diagnostics};
        store.clearStore();
        for (const std::string& beacon : beacons) {
            benchmark::DoNotOptimize(decodeBeacon(beacon, context));
        }
        benchmark::DoNotOptimize(store.recordCount());
    }
    state.SetItemsProcessed(state.iterations() * RecordStore::storeCapacity);
}
BENCHMARK(BM_FillStore)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
