// Peak resident memory of reading a 1 GB file of random bytes named .kss: the goal is at most
// 64 MB, because reading costs memory in proportion to what it yields, not to the file's size.
// Each reading runs in a child process of its own, whose peak the parent takes from wait4().
// The file is made at run time in the temporary folder and removed afterwards.

#include "core/readers/KissLogReader.h"
#include "core/telemetry/ReadingContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kavetra;
namespace fs = std::filesystem;

constexpr std::uint64_t fileSize = 1ull << 30;

class RandomKssFile {
public:
    RandomKssFile()
        : m_folder(fs::temp_directory_path() /
                   ("kavetra-memory-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(m_folder);
        std::FILE* file = std::fopen(path().c_str(), "wb");
        if (file == nullptr) {
            throw std::runtime_error("cannot write " + path().string());
        }
        // xorshift64*: fast, and random enough that FENDs and escapes fall anywhere.
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        std::vector<std::uint64_t> block(1 << 17);
        for (std::uint64_t written = 0; written < fileSize; written += block.size() * 8) {
            for (std::uint64_t& word : block) {
                state ^= state >> 12;
                state ^= state << 25;
                state ^= state >> 27;
                word = state * 0x2545F4914F6CDD1Dull;
            }
            if (std::fwrite(block.data(), 8, block.size(), file) != block.size()) {
                std::fclose(file);
                throw std::runtime_error("cannot write " + path().string());
            }
        }
        std::fclose(file);
    }
    ~RandomKssFile() {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    fs::path path() const { return m_folder / "random.kss"; }
    const fs::path& folder() const { return m_folder; }

private:
    fs::path m_folder;
};

const RandomKssFile& randomFile() {
    static const RandomKssFile file;
    return file;
}

// The peak resident set of a child process that runs `work`, in MiB; negative when the child
// did not end with one of the given exit statuses.
double childPeakMiB(const std::function<int()>& work, std::initializer_list<int> goodExits = {0}) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        ::_exit(work());
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        std::find(goodExits.begin(), goodExits.end(), WEXITSTATUS(status)) == goodExits.end()) {
        return -1;
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
}

void readRandomKss(benchmark::State& state, size_t diagnosticLimit) {
    const fs::path path = randomFile().path();
    for (auto _ : state) {
        const double peak = childPeakMiB([&] {
            auto store = std::make_unique<RecordStore>();
            std::string receiveTime;
            DiagnosticLog diagnostics(diagnosticLimit);
            ReadingContext context{*store, receiveTime, diagnostics};
            const ImportResult result = readKissLogFile(path, context);
            return result.ok() && result.recordsAdded > 0 ? 0 : 1;
        });
        if (peak < 0) {
            state.SkipWithError("the reading failed");
            break;
        }
        state.counters["peak_rss_MiB"] = peak;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

void BM_PeakRss_RandomKss_NoDiagnosticLog(benchmark::State& state) {
    readRandomKss(state, 0);
}
BENCHMARK(BM_PeakRss_RandomKss_NoDiagnosticLog)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_PeakRss_RandomKss_Newest8MiBOfLog(benchmark::State& state) {
    readRandomKss(state, 8u << 20);
}
BENCHMARK(BM_PeakRss_RandomKss_Newest8MiBOfLog)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_PeakRss_RandomKss_WholeLog(benchmark::State& state) {
    readRandomKss(state, DiagnosticLog::unlimited);
}
BENCHMARK(BM_PeakRss_RandomKss_WholeLog)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The command-line tool as a user runs it: kavetra-decode random.kss --csv out.csv.
void BM_PeakRss_RandomKss_KavetraDecode(benchmark::State& state) {
    const std::string input = randomFile().path().string();
    const std::string output = (randomFile().folder() / "out.csv").string();
    for (auto _ : state) {
        const double peak = childPeakMiB(
            [&] {
                std::freopen("/dev/null", "w", stderr);
                ::execl(KAVETRA_DECODE_PATH, "kavetra-decode", input.c_str(), "--csv",
                        output.c_str(), static_cast<char*>(nullptr));
                return 127;
            },
            // A gigabyte of random bytes holds more beacon-sized frames than the store takes: the
            // tool then ends with the status that says so.
            {0, 3});
        if (peak < 0) {
            state.SkipWithError("kavetra-decode failed");
            break;
        }
        state.counters["peak_rss_MiB"] = peak;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}
BENCHMARK(BM_PeakRss_RandomKss_KavetraDecode)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
