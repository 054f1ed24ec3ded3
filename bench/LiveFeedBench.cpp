#include "SyntheticBeacons.h"
#include "model/BeaconDecoder.h"
#include "model/Conversions.h"
#include "sources/KissLogWriter.h"
#include "sources/LiveBeaconStream.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace kavetra;
namespace fs = std::filesystem;

// The core's share of one live beacon when the store already holds 9999 records: the read cut
// into a frame, the receive time, the decoding and the daily log written to disk. The window's
// view and chart come on top.
void BM_LiveBeaconAt9999Records(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("kavetra-bench-live-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics;
    ReadingContext context{store, receiveTime, diagnostics};
    LiveBeaconStream stream;
    const std::string frame = synthetic::beaconFrame(synthetic::payload(5));
    for (auto _ : state) {
        state.PauseTiming();
        store.clearStore();
        while (store.recordCount() < RecordStore::storeCapacity - 1) {
            (void)store.appendRecord();
        }
        state.ResumeTiming();
        for (const LiveBeacon& beacon : stream.receive(frame)) {
            receiveTime = utcClockText() + " UTC";
            benchmark::DoNotOptimize(decodeBeacon(beacon.payload(), context));
            const KissLogResult logged = appendToKissLog(folder, beacon.received, receiveTime);
            if (logged.failure != KissLogFailure::None) {
                state.SkipWithError("the log could not be written");
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_LiveBeaconAt9999Records)->Unit(benchmark::kMicrosecond);

} // namespace
