#pragma once

#include "core/io/FileDescriptor.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>

namespace kavetra {

// The outcome of writing to the daily JSON-lines log.
struct JsonLogResult {
    // True when every line handed in so far is in its file.
    bool written = true;
    // The file the failure concerns (or the last one written).
    std::string path;
    // The system's reason when a line could not be written; empty otherwise.
    std::string reason;
};

// A daily JSON-lines log: one line per beacon, appended to the file of the UTC day the beacon
// was logged, each line handed to the system at once (one write per line, no buffer of ours) so
// that `tail -f` and scripts see it immediately. The file is opened by the first line after a
// sync() and closed by it, like the daily KISS log: never held open while the program waits, so
// a file or folder that was moved or removed meanwhile fails (or is created afresh) at the next
// line instead of taking lines into a file nobody can see.
//
// A line that cannot be written waits, with its day, and is written before any newer line as
// soon as writing works again (tried with every new line and by retry()). At most waitingLimit
// lines wait; beyond that the oldest are dropped and counted. A line is never left half in a
// file: what a failing write put there is cut off again.
//
// When a sync fails, the lines written since the previous one wait again in front of the others
// (the kernel may have dropped them and still let the next sync succeed), and nothing is written
// until a sync of the reopened file works: such a line may then stand twice in the log.
class JsonLinesLog {
public:
    static constexpr std::size_t waitingLimit = 100000;

    explicit JsonLinesLog(std::filesystem::path folder);
    ~JsonLinesLog();
    JsonLinesLog(const JsonLinesLog&) = delete;
    JsonLinesLog& operator=(const JsonLinesLog&) = delete;

    // `line` must end with LF (as jsonLine() gives it).
    JsonLogResult append(std::string line, std::chrono::system_clock::time_point now);

    // Writes the lines that wait; the result says whether all could be written.
    JsonLogResult retry();

    // Makes what was written durable (fdatasync) and closes the file; false with the reason when
    // that failed (the lines written since the last sync then wait again).
    JsonLogResult sync();

    // Closes the open file; the next line opens its file by name.
    void reopen();

    // Writes every waiting line, in order, into `file` (appended, created when needed), makes it
    // durable and forgets them; when that failed, nothing is forgotten (the result names the
    // file and the system's reason).
    JsonLogResult writeWaitingTo(const std::filesystem::path& file);

    std::size_t waitingCount() const { return m_waiting.size(); }
    long long droppedCount() const { return m_dropped; }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    struct Waiting {
        std::string fileName;
        std::string line;
    };

    // Writes the waiting lines in order; stops at the first failure.
    JsonLogResult drain();
    // 0 or the errno of the failure.
    int writeLine(const Waiting& line);
    // Syncs what was written and closes the file: 0 or the errno (the lines then wait again).
    int closeFile();

    std::filesystem::path m_folder;
    std::deque<Waiting> m_waiting;
    long long m_dropped = 0;
    FileDescriptor m_file;
    std::string m_openName;
    // Written into the open file since its last sync, in order.
    std::deque<Waiting> m_written;
    // A sync failed: the next file opened is synced before anything is written into it.
    bool m_syncFirst = false;
};

} // namespace kavetra
