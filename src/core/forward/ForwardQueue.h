#pragma once

#include "core/forward/QueueFileFormat.h"
#include "core/forward/QueuedBeacon.h"
#include "core/io/FileDescriptor.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavetra {

// The newest beacon a queue file holds, delivered or not: everything the live road handed in
// before it is in the queue or was delivered.
struct QueueMark {
    std::int64_t receivedAtMs = 0;
    // Its point time; 0 when the record has none (then its whole millisecond counts as queued).
    std::int64_t pointTimeNs = 0;
};

// Damage among the undelivered records: the beacons received after `after` (or any before
// `before` when no record precedes the damage) and before `before` may have been in it.
struct QueueGap {
    std::optional<QueueMark> after;
    QueueMark before;
};

// What opening a queue found on disk.
struct QueueOpenReport {
    // Undelivered beacons taken over from before.
    size_t recovered = 0;
    // Bytes of a record cut short at the end (a crash while writing), removed from the file.
    std::uint64_t tornBytes = 0;
    // Bytes between records that belonged to none, stepped over.
    std::uint64_t damagedBytes = 0;
    // Where that damage may have taken undelivered beacons (damage among the delivered ones
    // took nothing): the daily log has to tell what they were.
    std::vector<QueueGap> gaps;
    // A queue file that was no queue file at all was renamed to this path and a new one begun.
    std::string setAside;
    // Neither the queue file nor its acknowledgement existed: a queue begun now.
    bool fresh = false;
    // The queue file was missing, empty or unreadable while its acknowledgement told of an
    // earlier one: what it held is not known (the daily log has to tell).
    bool lostTrack = false;
    // The acknowledgement was missing, empty or damaged while the queue file held beacons: they
    // are all taken as undelivered, so some may be delivered twice.
    bool ackLost = false;
};

class ForwardQueue;
struct QueueChange;
struct QueueFront;

// What opening a queue did.
struct QueueOpening {
    // The queue; none when it cannot be opened.
    std::unique_ptr<ForwardQueue> queue;
    // What its files held.
    QueueOpenReport report;
    // Why it cannot be opened: its file and the system's reason; empty when it was opened.
    std::string error;
};

// The durable queue of one forwarding target: <name>.queue (the beacons, appended) and
// <name>.ack (where the undelivered ones begin) in the state folder. See QueueFileFormat.h.
//
// append() writes; sync() makes everything appended durable (fdatasync), and only then may a
// beacon count as received. removeFront() is called once the target has taken beacons; it makes
// the new start durable before it returns, so that after a crash at most the beacons in flight
// are sent again. Delivered records are cut off the file's front by rewriting it now and then;
// the newest record stays, so that the file always tells how far the queue got (newest()).
//
// The queue lives on disk: in memory it keeps its length and a window of the next records'
// places, read ahead from the file, so a backlog of a million beacons costs no more memory than
// one of ten.
class ForwardQueue {
public:
    struct Limits {
        size_t maxBeacons = 1'000'000;
        std::chrono::milliseconds maxAge = std::chrono::hours(24 * 30);
    };

    // Opens the queue at `file` (e.g. state/satnogs.queue; the ack file is beside it) or creates
    // it.
    static QueueOpening open(const std::filesystem::path& file, Limits limits);
    ~ForwardQueue();
    ForwardQueue(const ForwardQueue&) = delete;
    ForwardQueue& operator=(const ForwardQueue&) = delete;

    // What another program (kavetra-station --status) sees of a queue without taking it: the
    // beacons waiting and the receive time of the oldest. Nothing when there is no queue file.
    struct Summary {
        size_t waiting = 0;
        std::optional<std::int64_t> oldestReceivedAtMs;
    };
    static std::optional<Summary> peek(const std::filesystem::path& file);

    // Which of its two files a failure was in.
    enum class Part { Queue, Acknowledgement };

    // Writes one beacon at the end; it fails when the beacon could not be written whole.
    QueueChange append(const QueuedBeacon& beacon);
    // Makes every appended beacon durable.
    QueueChange sync();

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    std::optional<std::int64_t> oldestReceivedAtMs() const;
    // Up to `count` beacons from the front, oldest first.
    QueueFront front(size_t count) const;
    // Takes `count` beacons off the front for good. It fails when the new start could not be
    // made durable: the beacons are gone from the queue all the same, and the start is written
    // with the next removal or by saveProgress() (until then a crash sends them again).
    QueueChange removeFront(size_t count);
    // Writes the start that a failed removal could not; it works when nothing is left to write.
    QueueChange saveProgress();
    // Drops the oldest beacons beyond the limits (older than maxAge before nowMs, more than
    // maxBeacons); the number dropped, for a warning. One pass over the dropped records, however
    // many there are.
    size_t dropBeyondLimits(std::int64_t nowMs);
    // The newest beacon the file holds, delivered or not; nothing when it never held one.
    const std::optional<QueueMark>& newest() const { return m_newest; }

    const Limits& limits() const { return m_limits; }
    const std::filesystem::path& path() const { return m_path; }
    // The size of the queue file in bytes (for tests and the status).
    std::uint64_t fileSize() const { return m_end; }

private:
    ForwardQueue(std::filesystem::path path, Limits limits);
    // Opening, one step per rule of recovery (see load()).
    bool load(QueueOpenReport& report);
    bool openAcknowledgement(std::optional<queue_format::AckState>& ack);
    bool setAside(std::uint64_t fileSize, QueueOpenReport& report);
    bool readRecords(std::uint64_t head, std::uint64_t fileSize, QueueOpenReport& report);
    bool cutTornTail(std::uint64_t fileSize, QueueOpenReport& report);

    bool createFile(std::uint64_t generation);
    bool writeAck(std::uint64_t offset);
    // Takes `count` records off the front; `head` is where the first one kept begins.
    bool dropFront(size_t count, std::uint64_t head);
    // Moves the start of the undelivered records to `head` and makes it durable.
    bool advanceHead(std::uint64_t head);
    bool compact();
    // Fails with `<file>: <the system's reason for error>`.
    bool appendRecord(const QueuedBeacon& beacon);
    bool syncRecords();
    bool removeRecords(size_t count);
    bool saveHead();
    // The result of a change whose steps said whether they worked.
    QueueChange changeOf(bool done) const;
    std::string failureText(Part part, int error) const;
    // Keeps the reason of a failing step for the change it belongs to; false.
    bool fail(Part part, int error);
    bool fail(Part part, const std::string& what);
    // Reads the places of the next records from the file until the window holds `count` of them
    // (or all there are).
    void fillWindow(size_t count) const;

    std::filesystem::path m_path;
    std::filesystem::path m_ackPath;
    Limits m_limits;
    FileDescriptor m_file;
    FileDescriptor m_ackFile;
    std::uint64_t m_generation = 1;
    std::uint64_t m_ackCounter = 0;
    std::uint64_t m_end = 0;
    // Where the undelivered records begin, and how many there are.
    std::uint64_t m_head = queue_format::headerSize;
    mutable size_t m_count = 0;
    bool m_unsynced = false;
    // The first undelivered records, read ahead from the file as needed, and where reading for
    // the next one goes on.
    mutable std::deque<queue_format::RecordEntry> m_window;
    mutable std::uint64_t m_windowEnd = queue_format::headerSize;
    std::optional<QueueMark> m_newest;
    // Where the newest record starts in the file; 0 when it is not in this file.
    std::uint64_t m_newestOffset = 0;
    // The start moved on but could not be written (see removeFront()).
    bool m_headUnsaved = false;
    std::string m_error;
    Part m_failedPart = Part::Queue;
};

// What a change of a queue did.
struct QueueChange {
    // Its file and the system's reason when it failed; empty when it worked.
    std::string error;
    // Which of the queue's two files failed.
    ForwardQueue::Part part = ForwardQueue::Part::Queue;

    bool ok() const { return error.empty(); }
};

// The beacons at the front of a queue.
struct QueueFront {
    std::vector<QueuedBeacon> beacons;
    // Its file and the system's reason when they could not be read; empty when they could.
    std::string error;
};

} // namespace kavetra
