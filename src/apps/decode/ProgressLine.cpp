/*
 * A background thread, started only when messages are not quiet and standard error is a terminal,
 * waits one second and then redraws one progress line every 250 ms from atomic counters. stop()
 * sets the flag under the mutex, wakes the thread, joins it and clears the line; the destructor
 * calls stop(). text() builds the line from files done, beacons, MB/s and, when a total is known,
 * the time left.
 */
#include "apps/decode/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace kavetra::cli {

namespace {

// A short run says nothing; a long one is updated a few times a second.
constexpr auto firstShown = std::chrono::seconds(1);
constexpr auto interval = std::chrono::milliseconds(250);

std::string twoDigits(long long n) {
    // Only the last two digits are used: 7 gives "07".
    return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(long long seconds) {
    if (seconds >= 3600) {
        return std::to_string(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
               twoDigits(seconds % 60);
    }
    // For example, 125 s gives "2:05" and 3,725 s gives "1:02:05".
    return std::to_string(seconds / 60) + ":" + twoDigits(seconds % 60);
}

} // namespace

ProgressLine::ProgressLine(const Messages& messages, size_t files,
                           std::optional<std::uint64_t> totalBytes)
    : m_messages(messages), m_files(files), m_totalBytes(totalBytes) {
    if (wanted(messages)) {
        // The thread uses this object, so it must be joined (stop()) before the members go away.
        m_thread = std::thread([this] { run(); });
    }
}

ProgressLine::~ProgressLine() {
    stop();
}

bool ProgressLine::wanted(const Messages& messages) {
    return !messages.quiet() && ::isatty(STDERR_FILENO) == 1;
}

void ProgressLine::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
        // The line is cleared only when a thread was running and could have drawn it.
        m_messages.progress({});
    }
}

std::string ProgressLine::text(size_t filesDone, size_t files, long long beacons,
                               std::uint64_t bytesDone, std::optional<std::uint64_t> totalBytes,
                               double seconds) {
    // At zero elapsed seconds the rate is 0, which also leaves out the time left.
    const double bytesPerSecond = seconds > 0 ? static_cast<double>(bytesDone) / seconds : 0;
    std::string line = std::to_string(filesDone) + " of " + std::to_string(files) + " files, " +
                       std::to_string(beacons) + " beacons, " +
                       std::to_string(std::llround(bytesPerSecond / 1e6)) + " MB/s";
    if (totalBytes && bytesPerSecond > 0) {
        // The min keeps the unsigned subtraction from wrapping when more bytes were read than
        // expected. With 300 MB total, 100 MB done in 10 s: 10 MB/s, 20 s, "0:20 left".
        const double left = static_cast<double>(*totalBytes - std::min(*totalBytes, bytesDone));
        line += ", " + clockText(std::llround(std::ceil(left / bytesPerSecond))) + " left";
    }
    return line;
}

void ProgressLine::run() {
    std::unique_lock lock(m_mutex);
    // A stop within the first second returns here, so a short run draws nothing.
    if (m_wake.wait_until(lock, m_start + firstShown, [this] { return m_stopping; })) {
        return;
    }
    while (!m_stopping) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_messages.progress(text(m_filesDone.load(std::memory_order_relaxed), m_files,
                                 m_beacons.load(std::memory_order_relaxed),
                                 m_bytesDone.load(std::memory_order_relaxed), m_totalBytes,
                                 seconds));
        // The wait releases the lock, so stop() can set the flag and wake the thread before the
        // interval ends.
        m_wake.wait_for(lock, interval, [this] { return m_stopping; });
    }
}

} // namespace kavetra::cli
