#pragma once

#include "core/io/FileDescriptor.h"
#include "core/kiss/KissLogWriter.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// Why the daily log could not be written.
struct KissLogError {
    // The file (or folder) that failed.
    std::string path;
    // errno of the failing call.
    int error = 0;
    // The system's words for it ("No such file or directory").
    std::string reason;

    KissLogFailure kind() const;
};

// What became of one chunk handed to the log.
struct KissLogStep {
    // The log the chunk went into, or the one it waits for.
    std::string path;
    // Written into the file now; otherwise it waits (or, when the queue was full, pushed out an
    // older one). It is on disk only once the next commit() succeeds (see isLogged).
    bool written = false;
    // The chunk's number, from 1 (see isLogged).
    unsigned long long chunk = 0;
    // Chunks waiting for the log after this step.
    size_t waiting = 0;
    // The failure that kept it (or an older chunk) from being written.
    std::optional<KissLogError> error;
};

// The daily KISS logs of the live feed, written so that a failing folder or disk never stops
// reception: a chunk that cannot be written waits, in arrival order, and goes into the log of
// the UTC day it was received as soon as writing works again. While chunks wait, a new chunk
// never overtakes them. At most maxWaiting chunks wait; then the oldest are dropped and counted.
//
// A log file is opened by the first write of a read and closed by commit(), which also makes
// what was written durable: it is never held open while the event loop runs, so a log that was
// moved or deleted meanwhile is created afresh rather than written into a removed file.
//
// A failure episode begins with the first failure (open, write or sync) while nothing failed
// before, and ends when the last waiting chunk is written and synced.
//
// A failed sync leaves the chunks written since the previous sync in an unknown state: the
// kernel may have dropped their pages and still let the next sync succeed. They wait again,
// in front of the others, and are written once more when the file can be synced again (each
// attempt first syncs the reopened file, before writing anything): the log may then hold such a
// beacon twice, never zero times. Readers and --dedupe drop the second copy.
class DailyKissLog {
public:
    static constexpr size_t maxWaiting = 100000;

    using TimePoint = std::chrono::system_clock::time_point;

    explicit DailyKissLog(std::filesystem::path folder = {});
    ~DailyKissLog();
    DailyKissLog(const DailyKissLog&) = delete;
    DailyKissLog& operator=(const DailyKissLog&) = delete;

    // Applies from the next write; chunks that wait go to the new folder.
    void setFolder(std::filesystem::path folder);
    const std::filesystem::path& folder() const { return m_folder; }

    // The log of the UTC day of `day`.
    std::string pathFor(TimePoint day) const;

    // Writes the timestamp frame of receiveTimeText and the chunk: into the log of the day of
    // `now` when nothing waits, after the waiting chunks when they could all be written, or else
    // it waits itself (for the log of the day of receivedAt).
    KissLogStep append(std::string_view chunk, std::string_view receiveTimeText,
                       TimePoint receivedAt, TimePoint now);

    // Tries to write what waits; the number written. Call it now and then (every 10 s).
    size_t retry();

    // Flushes, syncs and closes the file that is open; the error when that failed (the chunks
    // written since the last sync then wait again).
    std::optional<KissLogError> commit();

    // True when chunk number `chunk` (KissLogStep::chunk) of the last read is in the log and
    // synced. Chunks reach the disk in the order they came, so all before the oldest one not yet
    // synced are (but for those dropped; only the newest drop is remembered).
    bool isLogged(unsigned long long chunk) const;
    // Chunks written and synced into the log since start.
    unsigned long long loggedCount() const { return m_logged; }

    size_t waitingCount() const { return m_waiting.size(); }
    // Chunks dropped since start because too many waited.
    unsigned long long droppedCount() const { return m_dropped; }
    // The failure of the episode under way.
    const std::optional<KissLogError>& episode() const { return m_episode; }
    // True once for each episode that ended since the last call, with what it wrote.
    bool takeEpisodeEnd();

    // Writes every waiting chunk, with its timestamp frame and in order, into `file` (appended,
    // created when needed) and forgets them; the error when that failed (nothing is forgotten
    // then).
    std::optional<KissLogError> writeWaitingTo(const std::filesystem::path& file);

    // The bytes one chunk adds to a log.
    static std::string logBytes(std::string_view chunk, std::string_view receiveTimeText);

private:
    struct Waiting {
        TimePoint day;     // of the log it goes into
        std::string bytes; // timestamp frame and chunk
        unsigned long long number = 0;
    };

    std::optional<KissLogError> write(const Waiting& chunk);
    std::optional<KissLogError> closeFile();
    bool writeWaiting();
    void noteFailure(const KissLogError& error);

    std::filesystem::path m_folder;
    FileDescriptor m_file;
    std::string m_openPath;
    std::deque<Waiting> m_waiting;
    // Written into the open file since its last sync, in order.
    std::deque<Waiting> m_unsynced;
    // A sync failed: the next file opened is synced before anything is written into it.
    bool m_syncFirst = false;
    unsigned long long m_lastNumber = 0;
    unsigned long long m_lastDropped = 0;
    unsigned long long m_logged = 0;
    unsigned long long m_dropped = 0;
    std::optional<KissLogError> m_episode;
    bool m_episodeEnded = false;
};

} // namespace kavetra
