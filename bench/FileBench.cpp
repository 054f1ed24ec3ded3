/*
 * Times the reading of three synthetic file formats into an emptied RecordStore, and the writing
 * and building of a full store's CSV export. TempFile writes the input once, before timing, and
 * removes it when the benchmark function returns. readIntoEmptyStore then runs the chosen reader
 * on each iteration and checks that it added fullStore records. The export benchmarks fill the
 * store once from an in-memory KISS log, so only the export is timed. File names carry the process
 * id, so runs in parallel do not share files.
 */
#include "core/export/CsvExport.h"
#include "core/io/FileBytes.h"
#include "core/readers/KissLogReader.h"
#include "core/readers/SatnogsCsvReader.h"
#include "core/readers/TextDumpReader.h"
#include "core/synthetic/SyntheticBeacons.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

using namespace kavetra;
namespace fs = std::filesystem;

constexpr int fullStore = RecordStore::storeCapacity;

// A file of 10000 beacons in the temporary folder, removed when the benchmark ends.
class TempFile {
public:
    // For pid 4321 and the name log.kss the path is kavetra-bench-4321-log.kss in the temporary
    // folder; a nonzero result from writeFileBytes throws, so no benchmark times a file that is
    // not there.
    TempFile(const std::string& name, const std::string& bytes)
        : m_path(fs::temp_directory_path() /
                 ("kavetra-bench-" + std::to_string(::getpid()) + "-" + name)) {
        if (writeFileBytes(m_path, bytes) != 0) {
            throw std::runtime_error("cannot write " + m_path.string());
        }
    }
    ~TempFile() {
        // The error_code form of remove keeps the destructor from throwing when the file is
        // already gone.
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

using Reader = ImportResult (*)(const fs::path&, ReadingContext&);

// diagnosticLimit is unlimited by default; passing 0 times the reading without a diagnostic log.
void readIntoEmptyStore(benchmark::State& state, const TempFile& file, Reader reader,
                        size_t diagnosticLimit = DiagnosticLog::unlimited) {
    RecordStore store;
    for (auto _ : state) {
        // The receive-time text and the log are new on each iteration, so nothing from the last
        // read carries over; the store is cleared rather than built again.
        std::string receiveTime;
        DiagnosticLog diagnostics(diagnosticLimit);
        ReadingContext context{store, receiveTime, diagnostics};
        store.clearStore();
        const ImportResult result = reader(file.path(), context);
        // A short read ends the benchmark with an error instead of reporting a time for less work.
        if (result.recordsAdded != fullStore) {
            state.SkipWithError("not every record was read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * fullStore);
}

void BM_ReadKissLog(benchmark::State& state) {
    const TempFile file("log.kss", synthetic::kissLog(fullStore));
    readIntoEmptyStore(state, file, readKissLogFile);
}
BENCHMARK(BM_ReadKissLog)->Unit(benchmark::kMillisecond);

// As the command-line tool reads when --diag is not given: no diagnostic log is built.
void BM_ReadKissLogWithoutDiagnosticLog(benchmark::State& state) {
    const TempFile file("log.kss", synthetic::kissLog(fullStore));
    readIntoEmptyStore(state, file, readKissLogFile, 0);
}
BENCHMARK(BM_ReadKissLogWithoutDiagnosticLog)->Unit(benchmark::kMillisecond);

void BM_ReadSatnogsCsv(benchmark::State& state) {
    const TempFile file("export.csv", synthetic::satnogsCsv(fullStore));
    readIntoEmptyStore(state, file, readSatnogsCsv);
}
BENCHMARK(BM_ReadSatnogsCsv)->Unit(benchmark::kMillisecond);

void BM_ReadTextDump(benchmark::State& state) {
    const TempFile file("dump.txt", synthetic::textDump(fullStore));
    readIntoEmptyStore(state, file, readTextDump);
}
BENCHMARK(BM_ReadTextDump)->Unit(benchmark::kMillisecond);

void BM_WriteCsvExport(benchmark::State& state) {
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics;
    ReadingContext context{store, receiveTime, diagnostics};
    // The store is filled once, before timing, from KISS log bytes held in memory rather than read
    // from a file.
    readKissLog(synthetic::kissLog(fullStore), context);
    const fs::path path =
        fs::temp_directory_path() / ("kavetra-bench-" + std::to_string(::getpid()) + "-export.csv");
    for (auto _ : state) {
        const WriteResult result = writeCsvFile(path, store, ",");
        if (!result.ok) {
            state.SkipWithError(result.error.c_str());
            break;
        }
    }
    // Removed after the loop, also when an error broke it off.
    std::error_code ignored;
    fs::remove(path, ignored);
    state.SetItemsProcessed(state.iterations() * fullStore);
}
BENCHMARK(BM_WriteCsvExport)->Unit(benchmark::kMillisecond);

// The table's text alone, without the file: the number formatting is most of it.
void BM_CsvExportText(benchmark::State& state) {
    RecordStore store;
    std::string receiveTime;
    DiagnosticLog diagnostics;
    ReadingContext context{store, receiveTime, diagnostics};
    readKissLog(synthetic::kissLog(fullStore), context);
    for (auto _ : state) {
        // DoNotOptimize keeps the returned text from being thrown away unbuilt.
        benchmark::DoNotOptimize(csvExportText(store, ","));
    }
    state.SetItemsProcessed(state.iterations() * fullStore);
}
BENCHMARK(BM_CsvExportText)->Unit(benchmark::kMillisecond);

} // namespace
