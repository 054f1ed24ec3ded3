#pragma once

#include "core/forward/QueueFileFormat.h"
#include "core/forward/QueuedBeacon.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavetra {

// What opening a queue found on disk.
struct QueueOpenReport {
    // Undelivered beacons taken over from before.
    size_t recovered = 0;
    // Bytes of a record cut short at the end (a crash while writing), removed from the file.
    std::uint64_t tornBytes = 0;
    // Bytes between records that belonged to none, stepped over.
    std::uint64_t damagedBytes = 0;
    // A queue file that was no queue file at all was renamed to this path and a new one begun.
    std::string setAside;
};

// The durable queue of one forwarding target: <name>.queue (the beacons, appended) and
// <name>.ack (where the undelivered ones begin) in the state folder. See QueueFileFormat.h.
//
// append() writes; sync() makes everything appended durable (fdatasync), and only then may a
// beacon count as received. removeFront() is called once the target has taken beacons; it makes
// the new start durable before it returns, so that after a crash at most the beacons in flight
// are sent again. Delivered records are cut off the file's front by rewriting it now and then.
class ForwardQueue {
public:
    struct Limits {
        size_t maxBeacons = 1'000'000;
        std::chrono::milliseconds maxAge = std::chrono::hours(24 * 30);
    };

    // Opens the queue at `file` (e.g. state/satnogs.queue; the ack file is beside it) or creates
    // it. Nothing and a reason when the folder cannot hold it.
    static std::unique_ptr<ForwardQueue> open(const std::filesystem::path& file, Limits limits,
                                              QueueOpenReport& report, std::string& error);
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

    // Writes one beacon at the end. False (and error()) when it could not be written whole.
    bool append(const QueuedBeacon& beacon);
    // Makes every appended beacon durable.
    bool sync();

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    std::optional<std::int64_t> oldestReceivedAtMs() const;
    // Up to `count` beacons from the front, oldest first.
    std::vector<QueuedBeacon> front(size_t count) const;
    // Takes `count` beacons off the front for good.
    bool removeFront(size_t count);
    // Drops the oldest beacons beyond the limits (older than maxAge before nowMs, more than
    // maxBeacons); the number dropped, for a warning.
    size_t dropBeyondLimits(std::int64_t nowMs);

    const std::string& error() const { return m_error; }
    const std::filesystem::path& path() const { return m_path; }
    // The size of the queue file in bytes (for tests and the status).
    std::uint64_t fileSize() const { return m_end; }

private:
    ForwardQueue(std::filesystem::path path, Limits limits);
    bool load(QueueOpenReport& report);
    bool createFile(std::uint64_t generation);
    bool writeAck(std::uint64_t offset);
    bool compact();
    bool fail(const std::string& what);

    std::filesystem::path m_path;
    std::filesystem::path m_ackPath;
    Limits m_limits;
    int m_fd = -1;
    int m_ackFd = -1;
    std::uint64_t m_generation = 1;
    std::uint64_t m_ackCounter = 0;
    std::uint64_t m_end = 0;
    bool m_unsynced = false;
    std::deque<queue_format::RecordEntry> m_entries;
    std::string m_error;
};

} // namespace kavetra
