#pragma once

#include "apps/decode/Messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kavetra::cli {

// How far a long run has come, on one line of the terminal that updates itself: files done of
// all, beacons, MB/s and, when the inputs' sizes are known, the time left. Shown only when
// standard error is a terminal, not quiet, and once the run has taken more than a second; it
// is cleared when the run ends (stop() or the destructor) and before any message.
class ProgressLine {
public:
    // totalBytes: the inputs' size, when all of them are regular files.
    ProgressLine(const Messages& messages, size_t files, std::optional<std::uint64_t> totalBytes);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Whether a line may be shown at all: standard error is a terminal and the run not quiet.
    static bool wanted(const Messages& messages);

    // The counts so far; cheap, for every batch.
    void update(size_t filesDone, long long beacons, std::uint64_t bytesDone) {
        m_filesDone.store(filesDone, std::memory_order_relaxed);
        m_beacons.store(beacons, std::memory_order_relaxed);
        m_bytesDone.store(bytesDone, std::memory_order_relaxed);
    }

    // Clears the line for good.
    void stop();

    // The line's text for the counts after `seconds` of the run.
    static std::string text(size_t filesDone, size_t files, long long beacons,
                            std::uint64_t bytesDone, std::optional<std::uint64_t> totalBytes,
                            double seconds);

private:
    void run();

    const Messages& m_messages;
    const size_t m_files;
    const std::optional<std::uint64_t> m_totalBytes;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::atomic<size_t> m_filesDone{0};
    std::atomic<long long> m_beacons{0};
    std::atomic<std::uint64_t> m_bytesDone{0};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kavetra::cli
