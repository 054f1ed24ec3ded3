#include "core/forward/ForwardQueue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kavetra {

namespace qf = queue_format;

namespace {

// Delivered records are cut off the file's front once they take this much and at least as
// much as the undelivered ones: rarely enough that the rewrite costs nothing per beacon.
constexpr std::uint64_t compactionThreshold = 1 << 20;

std::string reason() {
    return std::generic_category().message(errno);
}

bool writeAll(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool readAll(int fd, std::string& out, std::uint64_t offset, size_t count) {
    out.resize(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            out.resize(done);
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// A rename or a new file is durable only once its folder is.
bool syncFolder(const std::filesystem::path& file) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::uint64_t sizeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

} // namespace

ForwardQueue::ForwardQueue(std::filesystem::path path, Limits limits)
    : m_path(std::move(path)), m_limits(limits) {
    m_ackPath = m_path;
    m_ackPath.replace_extension(".ack");
}

ForwardQueue::~ForwardQueue() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (m_ackFd >= 0) {
        ::close(m_ackFd);
    }
}

std::unique_ptr<ForwardQueue> ForwardQueue::open(const std::filesystem::path& file, Limits limits,
                                                 QueueOpenReport& report, std::string& error) {
    report = {};
    std::unique_ptr<ForwardQueue> queue(new ForwardQueue(file, limits));
    if (!queue->load(report)) {
        error = queue->m_error;
        return nullptr;
    }
    return queue;
}

std::optional<ForwardQueue::Summary> ForwardQueue::peek(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    const std::uint64_t fileSize = sizeOf(fd);
    std::string header;
    readAll(fd, header, 0, qf::headerSize);
    const std::optional<std::uint64_t> generation = qf::decodeHeader(header);
    std::uint64_t head = qf::headerSize;
    std::filesystem::path ackPath = file;
    ackPath.replace_extension(".ack");
    if (const int ackFd = ::open(ackPath.c_str(), O_RDONLY | O_CLOEXEC); ackFd >= 0) {
        std::string ackBytes;
        readAll(ackFd, ackBytes, 0, qf::ackFileSize);
        ::close(ackFd);
        const auto ack = qf::decodeAck(ackBytes);
        if (ack && generation && ack->generation == *generation) {
            head = std::clamp<std::uint64_t>(ack->offset, qf::headerSize, fileSize);
        }
    }
    Summary summary;
    std::string bytes;
    if (generation && head < fileSize) {
        readAll(fd, bytes, head, static_cast<size_t>(fileSize - head));
        const qf::ScanResult scan = qf::scanRecords(bytes, 0);
        summary.waiting = scan.records.size();
        if (!scan.records.empty()) {
            summary.oldestReceivedAtMs = scan.records.front().receivedAtMs;
        }
    }
    ::close(fd);
    return summary;
}

bool ForwardQueue::fail(const std::string& what) {
    m_error = what;
    return false;
}

bool ForwardQueue::load(QueueOpenReport& report) {
    std::optional<qf::AckState> ack;
    m_ackFd = ::open(m_ackPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_ackFd < 0) {
        return fail(m_ackPath.string() + ": " + reason());
    }
    // Two writers would deliver twice and cut each other's records: the window and a station,
    // or two stations, must not share a state folder. The acknowledgement file is never
    // replaced, so its lock holds across compactions; the system drops it when we die.
    if (::flock(m_ackFd, LOCK_EX | LOCK_NB) != 0) {
        return fail(m_path.string() + ": " +
                    (errno == EWOULDBLOCK ? std::string("in use by another program") : reason()));
    }
    std::string ackBytes;
    readAll(m_ackFd, ackBytes, 0, qf::ackFileSize);
    ack = qf::decodeAck(ackBytes);
    m_ackCounter = ack ? ack->counter : 0;
    // A new queue file takes a generation that no acknowledgement left behind can name.
    const std::uint64_t freshGeneration = ack ? ack->generation + 1 : 1;

    m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        if (errno != ENOENT) {
            return fail(m_path.string() + ": " + reason());
        }
        return createFile(freshGeneration) && syncFolder(m_ackPath);
    }
    const std::uint64_t fileSize = sizeOf(m_fd);
    std::string header;
    readAll(m_fd, header, 0, qf::headerSize);
    const std::optional<std::uint64_t> generation = qf::decodeHeader(header);
    if (!generation) {
        ::close(m_fd);
        m_fd = -1;
        if (fileSize > 0) {
            // Not ours or damaged beyond reading: kept for a person to look at, never deleted.
            std::filesystem::path aside = m_path;
            aside += ".damaged";
            std::error_code code;
            std::filesystem::rename(m_path, aside, code);
            if (code) {
                return fail(m_path.string() + ": " + code.message());
            }
            report.setAside = aside.string();
        }
        return createFile(freshGeneration);
    }
    m_generation = *generation;

    std::uint64_t head = qf::headerSize;
    if (ack && ack->generation == m_generation) {
        head = std::clamp<std::uint64_t>(ack->offset, qf::headerSize, fileSize);
    }
    std::string bytes;
    if (!readAll(m_fd, bytes, head, static_cast<size_t>(fileSize - head))) {
        return fail(m_path.string() + ": " + reason());
    }
    const qf::ScanResult scan = qf::scanRecords(bytes, 0);
    for (qf::RecordEntry entry : scan.records) {
        entry.offset += head;
        m_entries.push_back(entry);
    }
    m_end = head + scan.validEnd;
    if (ack && ack->generation == m_generation && ack->offset != head && !writeAck(head)) {
        return false;
    }
    report.recovered = m_entries.size();
    report.damagedBytes = scan.damagedBytes;
    report.tornBytes = fileSize - m_end;
    if (m_end < fileSize) {
        // The next append must follow the last whole record, not the torn one.
        if (::ftruncate(m_fd, static_cast<off_t>(m_end)) != 0 || ::fdatasync(m_fd) != 0) {
            return fail(m_path.string() + ": " + reason());
        }
    }
    return true;
}

bool ForwardQueue::createFile(std::uint64_t generation) {
    std::filesystem::path temporary = m_path;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(temporary.string() + ": " + reason());
    }
    const bool written = writeAll(fd, qf::encodeHeader(generation), 0) && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), m_path.c_str()) != 0 || !syncFolder(m_path)) {
        const std::string why = reason();
        ::unlink(temporary.c_str());
        return fail(m_path.string() + ": " + why);
    }
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        return fail(m_path.string() + ": " + reason());
    }
    m_generation = generation;
    m_end = qf::headerSize;
    return true;
}

bool ForwardQueue::append(const QueuedBeacon& beacon) {
    const std::string record = qf::encodeRecord(beacon);
    if (!writeAll(m_fd, record, m_end)) {
        const std::string why = reason();
        // Leave no half record behind for the next append to follow.
        (void)::ftruncate(m_fd, static_cast<off_t>(m_end));
        return fail(m_path.string() + ": " + why);
    }
    m_entries.push_back({m_end, static_cast<std::uint32_t>(record.size()), beacon.receivedAtMs});
    m_end += record.size();
    m_unsynced = true;
    return true;
}

bool ForwardQueue::sync() {
    if (::fdatasync(m_fd) != 0) {
        return fail(m_path.string() + ": " + reason());
    }
    m_unsynced = false;
    return true;
}

std::optional<std::int64_t> ForwardQueue::oldestReceivedAtMs() const {
    if (m_entries.empty()) {
        return std::nullopt;
    }
    return m_entries.front().receivedAtMs;
}

std::vector<QueuedBeacon> ForwardQueue::front(size_t count) const {
    count = std::min(count, m_entries.size());
    std::vector<QueuedBeacon> beacons;
    if (count == 0) {
        return beacons;
    }
    // The records lie one after another: one read for all of them.
    const std::uint64_t start = m_entries.front().offset;
    const std::uint64_t end = m_entries[count - 1].offset + m_entries[count - 1].size;
    std::string bytes;
    if (!readAll(m_fd, bytes, start, static_cast<size_t>(end - start))) {
        return beacons;
    }
    beacons.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const qf::RecordEntry& entry = m_entries[i];
        beacons.push_back(
            qf::beaconOf(std::string_view(bytes).substr(entry.offset - start, entry.size)));
    }
    return beacons;
}

bool ForwardQueue::removeFront(size_t count) {
    count = std::min(count, m_entries.size());
    if (count == 0) {
        return true;
    }
    const std::uint64_t head = count == m_entries.size() ? m_end : m_entries[count].offset;
    m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(count));
    if (!writeAck(head)) {
        return false;
    }
    const std::uint64_t delivered = head - qf::headerSize;
    if (delivered >= compactionThreshold && delivered >= m_end - head) {
        // A failed rewrite loses nothing: the file and its acknowledgement stay as they were.
        compact();
    }
    return true;
}

bool ForwardQueue::writeAck(std::uint64_t offset) {
    // An acknowledgement must never point past records that a power loss could still take
    // back: new records would then be written where it says "delivered".
    if (m_unsynced && !sync()) {
        return false;
    }
    const qf::AckState state{m_ackCounter + 1, m_generation, offset};
    if (!writeAll(m_ackFd, qf::encodeAckSlot(state), qf::ackSlotOffset(state.counter)) ||
        ::fdatasync(m_ackFd) != 0) {
        return fail(m_ackPath.string() + ": " + reason());
    }
    m_ackCounter = state.counter;
    return true;
}

bool ForwardQueue::compact() {
    const std::uint64_t head = m_entries.empty() ? m_end : m_entries.front().offset;
    std::filesystem::path temporary = m_path;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(temporary.string() + ": " + reason());
    }
    bool ok = writeAll(fd, qf::encodeHeader(m_generation + 1), 0);
    std::uint64_t from = head;
    std::uint64_t to = qf::headerSize;
    std::string chunk;
    while (ok && from < m_end) {
        const auto count = static_cast<size_t>(std::min<std::uint64_t>(m_end - from, 1 << 20));
        ok = readAll(m_fd, chunk, from, count) && writeAll(fd, chunk, to);
        from += count;
        to += count;
    }
    ok = ok && ::fdatasync(fd) == 0;
    ::close(fd);
    // Once renamed, the new file stands even without its acknowledgement: an older
    // generation's acknowledgement makes it start at its first record, which is right.
    if (!ok || ::rename(temporary.c_str(), m_path.c_str()) != 0) {
        const std::string why = reason();
        ::unlink(temporary.c_str());
        return fail(m_path.string() + ": " + why);
    }
    syncFolder(m_path);
    const int newFd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (newFd < 0) {
        return fail(m_path.string() + ": " + reason());
    }
    ::close(m_fd);
    m_fd = newFd;
    for (qf::RecordEntry& entry : m_entries) {
        entry.offset = entry.offset - head + qf::headerSize;
    }
    m_end = m_end - head + qf::headerSize;
    ++m_generation;
    return writeAck(qf::headerSize);
}

size_t ForwardQueue::dropBeyondLimits(std::int64_t nowMs) {
    const std::int64_t oldestKept = nowMs - m_limits.maxAge.count();
    size_t count = 0;
    while (count < m_entries.size() && (m_entries.size() - count > m_limits.maxBeacons ||
                                        m_entries[count].receivedAtMs < oldestKept)) {
        ++count;
    }
    if (count > 0) {
        removeFront(count);
    }
    return count;
}

} // namespace kavetra
