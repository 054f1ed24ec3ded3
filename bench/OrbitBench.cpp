// The orbit core's costs. Goals: one near-Earth propagation at most 1 µs, a deep-space one at
// most 5 µs (within days of the epoch: the resonance is integrated from the epoch in half-day
// steps), seven days of passes for one station at most 20 ms.

#include "core/orbit/ElementSet.h"
#include "core/orbit/Frames.h"
#include "core/orbit/Passes.h"
#include "core/orbit/Sgp4.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

namespace {

using namespace kavetra::orbit;

// A low orbit like the satellite's, a 12-hour Molniya orbit (half-day resonance) and a
// geostationary one (one-day resonance).
const char* const kLow[] = {
    "1 99871U 26001A   26345.50000000  .00001500  00000-0  75000-4 0  9990",
    "2 99871  97.4500 120.0000 0012000  90.0000 270.2000 15.18000000 12342"};
const char* const kMolniya[] = {
    "1 99873U 26002A   26345.50000000  .00000120  00000-0  10000-3 0  9998",
    "2 99873  63.4000 280.0000 7100000 270.0000  20.0000  2.00560000  1004"};
const char* const kGeostationary[] = {
    "1 99874U 26003A   26345.50000000 -.00000200  00000-0  10000-3 0  9990",
    "2 99874   0.0500 286.9433 0002000  13.7918  55.6504  1.00270000  1006"};

Sgp4 model(const char* const lines[2]) {
    const ElementSetRead read = parseElementSet(lines[0], lines[1]);
    if (!read.ok()) {
        std::cerr << read.error << "\n";
        std::abort();
    }
    return Sgp4(*read.set);
}

// Times spread over the first three days after the epoch, a minute and a bit apart.
void propagate(benchmark::State& state, const Sgp4& satellite) {
    double minutes = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(satellite.propagateMinutes(minutes));
        minutes += 1.37;
        if (minutes > 3 * 1440.0) {
            minutes = 0.0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_OrbitPropagateNearEarth(benchmark::State& state) {
    propagate(state, model(kLow));
}
BENCHMARK(BM_OrbitPropagateNearEarth);

void BM_OrbitPropagateDeepSpaceHalfDay(benchmark::State& state) {
    propagate(state, model(kMolniya));
}
BENCHMARK(BM_OrbitPropagateDeepSpaceHalfDay);

void BM_OrbitPropagateDeepSpaceOneDay(benchmark::State& state) {
    propagate(state, model(kGeostationary));
}
BENCHMARK(BM_OrbitPropagateDeepSpaceOneDay);

// A position with the look angles from a station, as a record's position column needs it.
void BM_OrbitPositionAndLookAngles(benchmark::State& state) {
    const Sgp4 satellite = model(kLow);
    const Observer observer(49.0, 8.4, 115.0);
    double t = satellite.elements().epochUnixSeconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(satellitePosition(satellite, t, &observer));
        t += 82.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OrbitPositionAndLookAngles);

// Seven days of passes above 0° for one station at 49° N.
void BM_OrbitPassesSevenDays(benchmark::State& state) {
    const Sgp4 satellite = model(kLow);
    const Observer observer(49.0, 8.4, 115.0);
    const double from = satellite.elements().epochUnixSeconds();
    std::size_t passes = 0;
    for (auto _ : state) {
        const PassSearch search = findPasses(satellite, observer, from, from + 7 * 86400.0);
        passes = search.passes.size();
        benchmark::DoNotOptimize(passes);
    }
    state.counters["passes"] = static_cast<double>(passes);
}
BENCHMARK(BM_OrbitPassesSevenDays)->Unit(benchmark::kMillisecond);

} // namespace
