// The per-record costs of a sorted, deduplicated kavetra-decode --all run on its main thread:
// leaving out copies and holding records for sorting, over an archive in time order as daily
// logs give it (one beacon every 8.6 s, a few copies from a second station).

#include "core/archive/DedupeWindow.h"
#include "core/archive/RecordSorter.h"
#include "core/synthetic/SyntheticBeacons.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace kavetra;

constexpr int recordCount = 100000;

// Records in time order: every 50th is a copy of the one before, 3 s later.
const std::vector<ArchiveRecord>& orderedRecords() {
    static const std::vector<ArchiveRecord> records = [] {
        std::vector<ArchiveRecord> made;
        made.reserve(recordCount);
        long long time = synthetic::firstBeaconTime * 1000;
        for (int i = 0; static_cast<int>(made.size()) < recordCount; ++i) {
            ArchiveRecord record;
            record.frame = synthetic::payload(i);
            record.frame.insert(0, "\x01\x02");
            record.record.rxTimeText = synthetic::receiveTime(i);
            record.record.rtcText = "2020-12-18 13:45:10";
            record.record.subsystemFlags = "0101";
            record.time = time;
            made.push_back(record);
            if (i % 50 == 0) {
                record.time = time + 3000;
                made.push_back(record);
            }
            time += 8640;
        }
        return made;
    }();
    return records;
}

// With the default window of 10 minutes. One record is filled again and again, as a reader's
// batch is: what is timed is the window, not walking a hundred megabytes of records.
void BM_DedupeWindowInTimeOrder(benchmark::State& state) {
    const std::vector<ArchiveRecord>& records = orderedRecords();
    std::vector<std::pair<std::string, long long>> frames;
    for (const ArchiveRecord& record : records) {
        frames.emplace_back(record.frame, *record.time);
    }
    ArchiveRecord record;
    for (auto _ : state) {
        DedupeWindow window(600000);
        int copies = 0;
        for (const auto& [frame, time] : frames) {
            record.frame.assign(frame);
            record.time = time;
            copies += window.isCopy(record) ? 1 : 0;
        }
        benchmark::DoNotOptimize(copies);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(frames.size()));
}
BENCHMARK(BM_DedupeWindowInTimeOrder)->Unit(benchmark::kMillisecond);

// Adding records in order under the memory limit of kavetra-decode --all (their sorted stretches
// go to a temporary file). The same thousand records come again and again, later each time, as
// a reader's batches would hand them: what is timed is the sorter, not walking a hundred
// megabytes of records.
void BM_RecordSorterAddInTimeOrder(benchmark::State& state) {
    const std::vector<ArchiveRecord>& records = orderedRecords();
    std::vector<ArchiveRecord> batch(records.begin(), records.begin() + 1000);
    const long long span = *records[1000].time - *records[0].time;
    for (auto _ : state) {
        RecordSorter sorter(6 * 1024 * 1024);
        for (size_t pass = 0; pass < records.size() / batch.size(); ++pass) {
            for (ArchiveRecord& record : batch) {
                if (const SortStep added = sorter.add(record); !added.ok()) {
                    state.SkipWithError(added.error.c_str());
                    return;
                }
                *record.time += span;
            }
        }
        benchmark::DoNotOptimize(sorter.inOrder());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(records.size()));
}
BENCHMARK(BM_RecordSorterAddInTimeOrder)->Unit(benchmark::kMillisecond);

} // namespace
