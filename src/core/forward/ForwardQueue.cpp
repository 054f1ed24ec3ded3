#include "core/forward/ForwardQueue.h"

#include "core/io/AtomicFile.h"
#include "core/io/ReadWrite.h"
#include "core/io/SystemError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace kavetra {

namespace qf = queue_format;

namespace {

// Delivered records are cut off the file's front once they take this much and at least as
// much as the undelivered ones: rarely enough that the rewrite costs nothing per beacon.
constexpr std::uint64_t compactionThreshold = 1 << 20;

// The records whose places are kept in memory ahead of the queue's front: a few requests' worth.
constexpr size_t windowSize = 4096;

// Reads `count` bytes at `offset` into `out`: 0, the errno of a failed read, or ENODATA when
// the file ends before.
int readAll(int fd, std::string& out, std::uint64_t offset, size_t count) {
    out.resize(count);
    const IoResult result = readAllAt(fd, out.data(), count, offset);
    out.resize(result.bytes);
    if (!result.ok()) {
        return result.error;
    }
    return result.bytes == count ? 0 : ENODATA;
}

// A new file is durable only once its folder is: 0 or the errno.
int syncFolder(const std::filesystem::path& file) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const auto [handle, opened] = FileDescriptor::open(folder, O_RDONLY | O_DIRECTORY);
    if (opened != 0) {
        return opened;
    }
    return ::fsync(handle.get()) == 0 ? 0 : errno;
}

// The queue file, new or compacted, is replaced whole: a new one is made as the acknowledgement
// file is, a compacted one keeps the mode of the file it replaces.
const AtomicFile::Options queueFileOptions{.newFileMode = 0644, .keepMode = true, .durable = true};

std::uint64_t sizeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool fileExists(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0;
}

// The file is read in pieces of this size, so that a backlog of a million beacons never stands
// in memory at once.
constexpr size_t scanPiece = 1 << 20;
constexpr size_t longestRecord = qf::recordHeaderSize + qf::maxBodySize;

struct FileScan {
    // Where the last valid record ends: what follows is a torn record or junk.
    std::uint64_t validEnd = 0;
    // Bytes between valid records that belonged to none.
    std::uint64_t damagedBytes = 0;
    // The errno of a read that failed (ENODATA: the file ended before its size said); 0.
    int readError = 0;
};

// Hands every valid record between `from` and `to` to `onRecord(entry, bytes)`, in order,
// stepping over damage as scanRecords does; stops early when onRecord returns false. Damage
// followed by a record goes to `onDamage(from, to)` before that record.
template <typename OnRecord, typename OnDamage>
FileScan scanFile(int fd, std::uint64_t from, std::uint64_t to, OnRecord&& onRecord,
                  OnDamage&& onDamage) {
    FileScan scan{from, 0, 0};
    std::string piece;
    std::uint64_t pos = from;
    // Where bytes that belong to no record began; none while records follow each other.
    constexpr std::uint64_t none = ~std::uint64_t{0};
    std::uint64_t damageFrom = none;
    while (pos < to) {
        const auto want =
            static_cast<size_t>(std::min<std::uint64_t>(to - pos, scanPiece + longestRecord));
        if (const int error = readAll(fd, piece, pos, want); error != 0) {
            scan.readError = error;
            break;
        }
        const bool last = pos + want >= to;
        // A record that starts in the first scanPiece bytes lies whole in the piece; the rest
        // is read again with the next piece.
        const size_t limit = last ? piece.size() : scanPiece;
        size_t at = 0;
        while (at < limit) {
            if (std::optional<qf::RecordEntry> entry = qf::recordAt(piece, at)) {
                if (damageFrom != none) {
                    scan.damagedBytes += pos + at - damageFrom;
                    onDamage(damageFrom, pos + at);
                    damageFrom = none;
                }
                const std::string_view bytes = std::string_view(piece).substr(at, entry->size);
                entry->offset = pos + at;
                at += entry->size;
                scan.validEnd = pos + at;
                if (!onRecord(*entry, bytes)) {
                    return scan;
                }
                continue;
            }
            if (damageFrom == none) {
                damageFrom = pos + at;
            }
            // Both record magics begin with 'K'.
            const size_t next = piece.find('K', at + 1);
            at = next == std::string::npos ? limit : next;
        }
        pos += at;
    }
    return scan;
}

template <typename OnRecord>
FileScan scanFile(int fd, std::uint64_t from, std::uint64_t to, OnRecord&& onRecord) {
    return scanFile(fd, from, to, std::forward<OnRecord>(onRecord),
                    [](std::uint64_t, std::uint64_t) {});
}

QueueMark markOf(const qf::RecordEntry& entry) {
    return QueueMark{entry.receivedAtMs, entry.pointTimeNs};
}

} // namespace

ForwardQueue::ForwardQueue(std::filesystem::path path, Limits limits)
    : m_path(std::move(path)), m_limits(limits) {
    m_ackPath = m_path;
    m_ackPath.replace_extension(".ack");
}

ForwardQueue::~ForwardQueue() = default;

QueueOpening ForwardQueue::open(const std::filesystem::path& file, Limits limits) {
    QueueOpening opening;
    std::unique_ptr<ForwardQueue> queue(new ForwardQueue(file, limits));
    if (!queue->load(opening.report)) {
        opening.error = queue->m_error;
        return opening;
    }
    opening.queue = std::move(queue);
    return opening;
}

std::optional<ForwardQueue::Summary> ForwardQueue::peek(const std::filesystem::path& file) {
    const FileDescriptor queueFile = FileDescriptor::open(file, O_RDONLY).file;
    if (!queueFile) {
        return std::nullopt;
    }
    const int fd = queueFile.get();
    const std::uint64_t fileSize = sizeOf(fd);
    std::string header;
    (void)readAll(fd, header, 0, qf::headerSize);
    const std::optional<std::uint64_t> generation = qf::decodeHeader(header);
    std::uint64_t head = qf::headerSize;
    std::filesystem::path ackPath = file;
    ackPath.replace_extension(".ack");
    if (const FileDescriptor ackFile = FileDescriptor::open(ackPath, O_RDONLY).file) {
        std::string ackBytes;
        (void)readAll(ackFile.get(), ackBytes, 0, qf::ackFileSize);
        const auto ack = qf::decodeAck(ackBytes);
        if (ack && generation && ack->generation == *generation) {
            head = std::clamp<std::uint64_t>(ack->offset, qf::headerSize, fileSize);
        }
    }
    Summary summary;
    if (generation && head < fileSize) {
        scanFile(fd, head, fileSize, [&summary](const qf::RecordEntry& entry, std::string_view) {
            if (summary.waiting++ == 0) {
                summary.oldestReceivedAtMs = entry.receivedAtMs;
            }
            return true;
        });
    }
    return summary;
}

bool ForwardQueue::fail(Part part, const std::string& what) {
    m_error = what;
    m_failedPart = part;
    return false;
}

std::string ForwardQueue::failureText(Part part, int error) const {
    const std::filesystem::path& file = part == Part::Queue ? m_path : m_ackPath;
    if (error == ENODATA) {
        return file.string() + ": the file ended before its records did";
    }
    // A failure whose errno got lost still says where and that it is not known why.
    return error != 0 ? fileErrorText(file, error)
                      : file.string() + ": failed without a reason from the system";
}

bool ForwardQueue::fail(Part part, int error) {
    return fail(part, failureText(part, error));
}

QueueChange ForwardQueue::changeOf(bool done) const {
    if (done) {
        return {};
    }
    return {m_error, m_failedPart};
}

QueueChange ForwardQueue::append(const QueuedBeacon& beacon) {
    return changeOf(appendRecord(beacon));
}

QueueChange ForwardQueue::sync() {
    return changeOf(syncRecords());
}

QueueChange ForwardQueue::removeFront(size_t count) {
    return changeOf(removeRecords(count));
}

QueueChange ForwardQueue::saveProgress() {
    return changeOf(saveHead());
}

// Opening follows these rules, one step each:
// - The acknowledgement file is opened (made when missing) and locked: one writer per queue.
// - A missing queue file is begun anew; if an acknowledgement told of an earlier one, what it
//   held is not known (lostTrack: the daily log has to tell).
// - A file that is no queue file is set aside, never deleted, and a new one begun.
// - The records are read whole: the newest tells how far the queue got; the undelivered ones
//   begin where a valid acknowledgement of this file's generation says (else at the first);
//   damage between records is stepped over and, where it may have held undelivered beacons,
//   reported as a gap.
// - An acknowledgement that pointed past the records or into damage is set right.
// - A record cut short at the end is cut off the file, so that the next append follows the
//   last whole one.
bool ForwardQueue::load(QueueOpenReport& report) {
    const bool hadAck = fileExists(m_ackPath);
    const bool hadQueue = fileExists(m_path);
    report.fresh = !hadAck && !hadQueue;
    std::optional<qf::AckState> ack;
    if (!openAcknowledgement(ack)) {
        return false;
    }
    // A new queue file takes a generation that no acknowledgement left behind can name.
    const std::uint64_t freshGeneration = ack ? ack->generation + 1 : 1;

    OpenedFile opened = FileDescriptor::open(m_path, O_RDWR);
    m_file = std::move(opened.file);
    if (!opened.ok()) {
        if (opened.error != ENOENT) {
            return fail(Part::Queue, opened.error);
        }
        report.lostTrack = hadAck;
        return createFile(freshGeneration);
    }
    const std::uint64_t fileSize = sizeOf(m_file.get());
    std::string header;
    (void)readAll(m_file.get(), header, 0, qf::headerSize);
    const std::optional<std::uint64_t> generation = qf::decodeHeader(header);
    if (!generation) {
        report.lostTrack = true;
        return setAside(fileSize, report) && createFile(freshGeneration);
    }
    m_generation = *generation;
    const bool ackFits = ack && ack->generation == m_generation;
    const std::uint64_t head =
        ackFits ? std::clamp<std::uint64_t>(ack->offset, qf::headerSize, fileSize) : qf::headerSize;
    if (!readRecords(head, fileSize, report)) {
        return false;
    }
    if (ackFits && ack->offset != m_head && !writeAck(m_head)) {
        return false;
    }
    // Without a valid acknowledgement every record counts as undelivered (the file may have
    // been rewritten just before a crash, which is right, or the acknowledgement was lost).
    report.ackLost = m_count > 0 && !ack && hadQueue;
    report.recovered = m_count;
    return cutTornTail(fileSize, report);
}

bool ForwardQueue::openAcknowledgement(std::optional<qf::AckState>& ack) {
    OpenedFile opened = FileDescriptor::open(m_ackPath, O_RDWR | O_CREAT, 0644);
    if (!opened.ok()) {
        return fail(Part::Acknowledgement, opened.error);
    }
    m_ackFile = std::move(opened.file);
    // Two writers would deliver twice and cut each other's records: the window and a station,
    // or two stations, must not share a state folder. The acknowledgement file is never
    // replaced, so its lock holds across compactions; the system drops it when we die.
    if (::flock(m_ackFile.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        return error == EWOULDBLOCK
                   ? fail(Part::Acknowledgement, m_path.string() + ": in use by another program")
                   : fail(Part::Acknowledgement, error);
    }
    std::string ackBytes;
    (void)readAll(m_ackFile.get(), ackBytes, 0, qf::ackFileSize);
    ack = qf::decodeAck(ackBytes);
    m_ackCounter = ack ? ack->counter : 0;
    return true;
}

bool ForwardQueue::setAside(std::uint64_t fileSize, QueueOpenReport& report) {
    m_file.reset();
    if (fileSize == 0) {
        return true; // an empty file holds nothing to keep
    }
    // Not ours or damaged beyond reading: kept for a person to look at, never deleted.
    std::filesystem::path aside = m_path;
    aside += ".damaged";
    if (::rename(m_path.c_str(), aside.c_str()) != 0) {
        return fail(Part::Queue, errno);
    }
    report.setAside = aside.string();
    return true;
}

bool ForwardQueue::readRecords(std::uint64_t head, std::uint64_t fileSize,
                               QueueOpenReport& report) {
    // The last record before the damage being stepped over, and whether the damage reached the
    // undelivered records.
    std::optional<QueueMark> previous;
    std::optional<QueueGap> gap;
    // The whole file is read, in pieces: the delivered records before the head still tell the
    // newest beacon the queue took.
    const FileScan scan = scanFile(
        m_file.get(), qf::headerSize, fileSize,
        [&](const qf::RecordEntry& entry, std::string_view) {
            if (gap) {
                gap->before = markOf(entry);
                report.gaps.push_back(*gap);
                gap.reset();
            }
            m_newest = markOf(entry);
            previous = m_newest;
            m_newestOffset = entry.offset;
            if (entry.offset >= head) {
                if (m_count++ == 0) {
                    head = entry.offset;
                }
                if (m_window.size() < windowSize) {
                    m_window.push_back(entry);
                    m_windowEnd = entry.offset + entry.size;
                }
            }
            return true;
        },
        [&](std::uint64_t, std::uint64_t to) {
            // Damage that ends before the head held delivered beacons only.
            if (to > head) {
                gap = QueueGap{previous, {}};
            }
        });
    if (scan.readError != 0) {
        return fail(Part::Queue, scan.readError);
    }
    m_end = scan.validEnd;
    if (m_count == 0) {
        head = std::max(head, m_end);
        m_windowEnd = head;
    }
    m_head = std::min(head, m_end);
    report.damagedBytes = scan.damagedBytes;
    return true;
}

bool ForwardQueue::cutTornTail(std::uint64_t fileSize, QueueOpenReport& report) {
    report.tornBytes = fileSize - m_end;
    if (m_end == fileSize) {
        return true;
    }
    // The next append must follow the last whole record, not the torn one.
    if (::ftruncate(m_file.get(), static_cast<off_t>(m_end)) != 0 ||
        ::fdatasync(m_file.get()) != 0) {
        return fail(Part::Queue, errno);
    }
    return true;
}

bool ForwardQueue::createFile(std::uint64_t generation) {
    // Replaced whole and durable, its folder synced: that also makes a new acknowledgement
    // file's name durable.
    if (const int error = replaceFile(m_path, qf::encodeHeader(generation), queueFileOptions);
        error != 0) {
        return fail(Part::Queue, error);
    }
    OpenedFile opened = FileDescriptor::open(m_path, O_RDWR);
    if (!opened.ok()) {
        return fail(Part::Queue, opened.error);
    }
    m_file = std::move(opened.file);
    m_generation = generation;
    m_end = qf::headerSize;
    m_head = m_end;
    m_windowEnd = m_end;
    // An acknowledgement from the start: one that is empty later was cut, not never written.
    return writeAck(m_head);
}

bool ForwardQueue::appendRecord(const QueuedBeacon& beacon) {
    const std::string record = qf::encodeRecord(beacon);
    if (const IoResult written = writeAllAt(m_file.get(), record, m_end); !written.ok()) {
        // Leave no half record behind for the next append to follow.
        (void)::ftruncate(m_file.get(), static_cast<off_t>(m_end));
        return fail(Part::Queue, written.error);
    }
    const qf::RecordEntry entry{m_end, static_cast<std::uint32_t>(record.size()),
                                beacon.receivedAtMs, beacon.pointTimeNs};
    // The window takes it only when it holds every undelivered record so far and has room;
    // otherwise it is read from the file when its turn comes.
    if (m_window.size() == m_count && m_windowEnd == m_end && m_window.size() < windowSize) {
        m_window.push_back(entry);
        m_windowEnd = m_end + record.size();
    }
    m_newest = QueueMark{beacon.receivedAtMs, beacon.pointTimeNs};
    m_newestOffset = m_end;
    m_end += record.size();
    ++m_count;
    m_unsynced = true;
    return true;
}

bool ForwardQueue::syncRecords() {
    if (::fdatasync(m_file.get()) != 0) {
        return fail(Part::Queue, errno);
    }
    m_unsynced = false;
    return true;
}

void ForwardQueue::fillWindow(size_t count) const {
    count = std::min(count, m_count);
    if (m_window.size() >= count) {
        return;
    }
    // Read ahead a good number at once: one read serves many requests.
    const size_t goal = std::min(m_count, std::max(count, windowSize));
    const FileScan scan = scanFile(m_file.get(), m_windowEnd, m_end,
                                   [&](const qf::RecordEntry& entry, std::string_view) {
                                       m_window.push_back(entry);
                                       m_windowEnd = entry.offset + entry.size;
                                       return m_window.size() < goal;
                                   });
    if (scan.readError == 0 && m_window.size() < count && m_windowEnd >= m_end) {
        // Fewer records than counted (damage found since): the file is what counts.
        m_count = m_window.size();
    }
}

std::optional<std::int64_t> ForwardQueue::oldestReceivedAtMs() const {
    fillWindow(1);
    if (m_window.empty()) {
        return std::nullopt;
    }
    return m_window.front().receivedAtMs;
}

QueueFront ForwardQueue::front(size_t count) const {
    fillWindow(count);
    count = std::min(count, m_window.size());
    QueueFront front;
    if (count == 0) {
        return front;
    }
    // The records lie one after another: one read for all of them.
    const std::uint64_t start = m_window.front().offset;
    const std::uint64_t end = m_window[count - 1].offset + m_window[count - 1].size;
    std::string bytes;
    if (const int error = readAll(m_file.get(), bytes, start, static_cast<size_t>(end - start));
        error != 0) {
        front.error = failureText(Part::Queue, error);
        return front;
    }
    std::vector<QueuedBeacon>& beacons = front.beacons;
    beacons.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const qf::RecordEntry& entry = m_window[i];
        beacons.push_back(
            qf::beaconOf(std::string_view(bytes).substr(entry.offset - start, entry.size)));
    }
    return front;
}

bool ForwardQueue::removeRecords(size_t count) {
    count = std::min(count, m_count);
    if (count == 0) {
        return saveHead();
    }
    fillWindow(count + 1);
    count = std::min(count, m_window.size());
    return dropFront(count, count < m_window.size() ? m_window[count].offset : m_windowEnd);
}

bool ForwardQueue::dropFront(size_t count, std::uint64_t head) {
    if (count < m_window.size()) {
        m_window.erase(m_window.begin(), m_window.begin() + static_cast<std::ptrdiff_t>(count));
    } else {
        m_window.clear();
        m_windowEnd = head;
    }
    m_count -= std::min(count, m_count);
    if (m_count == 0 || head >= m_end) {
        m_count = 0;
        m_window.clear();
        m_windowEnd = m_end;
        head = m_end;
    }
    return advanceHead(head);
}

bool ForwardQueue::advanceHead(std::uint64_t head) {
    m_head = head;
    m_headUnsaved = true;
    if (!writeAck(m_head)) {
        return false;
    }
    m_headUnsaved = false;
    const std::uint64_t delivered = m_head - qf::headerSize;
    if (delivered >= compactionThreshold && delivered >= m_end - m_head) {
        // A failed rewrite loses nothing: the file and its acknowledgement stay as they were.
        compact();
    }
    return true;
}

bool ForwardQueue::saveHead() {
    return !m_headUnsaved || advanceHead(m_head);
}

bool ForwardQueue::writeAck(std::uint64_t offset) {
    // An acknowledgement must never point past records that a power loss could still take
    // back: new records would then be written where it says "delivered".
    if (m_unsynced && !syncRecords()) {
        return false;
    }
    const qf::AckState state{m_ackCounter + 1, m_generation, offset};
    if (const IoResult written =
            writeAllAt(m_ackFile.get(), qf::encodeAckSlot(state), qf::ackSlotOffset(state.counter));
        !written.ok()) {
        return fail(Part::Acknowledgement, written.error);
    }
    if (::fdatasync(m_ackFile.get()) != 0) {
        return fail(Part::Acknowledgement, errno);
    }
    m_ackCounter = state.counter;
    return true;
}

bool ForwardQueue::compact() {
    // Everything delivered: the newest record stays (delivered), so that the file still tells
    // how far the queue got.
    const bool keepNewest = m_count == 0 && m_newestOffset >= qf::headerSize;
    const std::uint64_t from = keepNewest ? m_newestOffset : m_head;
    const std::uint64_t newHead = keepNewest ? qf::headerSize + (m_end - from) : qf::headerSize;
    // Synced here rather than by commit: once renamed, the new file is in use even when its
    // folder cannot be synced.
    AtomicFile::Options options = queueFileOptions;
    options.durable = false;
    AtomicFile replacement;
    if (const int error = replacement.open(m_path, options); error != 0) {
        return fail(Part::Queue, error);
    }
    int error = writeAllAt(replacement.fd(), qf::encodeHeader(m_generation + 1), 0).error;
    std::uint64_t at = from;
    std::uint64_t to = qf::headerSize;
    std::string chunk;
    while (error == 0 && at < m_end) {
        const auto count = static_cast<size_t>(std::min<std::uint64_t>(m_end - at, 1 << 20));
        error = readAll(m_file.get(), chunk, at, count);
        if (error == 0) {
            error = writeAllAt(replacement.fd(), chunk, to).error;
        }
        at += count;
        to += count;
    }
    // Once renamed, the new file stands even without its acknowledgement: an older
    // generation's acknowledgement makes it start at its first record, which is right (or
    // sends the kept newest record once more).
    if (error == 0 && ::fdatasync(replacement.fd()) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = replacement.commit();
    }
    if (error != 0) {
        replacement.discard();
        return fail(Part::Queue, error);
    }
    (void)syncFolder(m_path);
    OpenedFile newFile = FileDescriptor::open(m_path, O_RDWR);
    if (!newFile.ok()) {
        return fail(Part::Queue, newFile.error);
    }
    m_file = std::move(newFile.file);
    const auto moved = [from](std::uint64_t offset) { return offset - from + qf::headerSize; };
    for (qf::RecordEntry& entry : m_window) {
        entry.offset = moved(entry.offset);
    }
    m_windowEnd = moved(std::max(m_windowEnd, from));
    m_newestOffset = m_newestOffset >= from ? moved(m_newestOffset) : 0;
    m_end = moved(m_end);
    m_head = newHead;
    ++m_generation;
    return writeAck(newHead);
}

size_t ForwardQueue::dropBeyondLimits(std::int64_t nowMs) {
    const std::int64_t oldestKept = nowMs - m_limits.maxAge.count();
    const size_t over = m_count > m_limits.maxBeacons ? m_count - m_limits.maxBeacons : 0;
    size_t count = 0;
    const auto beyond = [&](const qf::RecordEntry& entry) {
        return count < over || entry.receivedAtMs < oldestKept;
    };
    fillWindow(1);
    if (m_window.empty() || !beyond(m_window.front())) {
        return 0;
    }
    // One pass from the front, the window first and then the file after it: what is dropped
    // ends where the first beacon to keep begins.
    std::optional<std::uint64_t> kept;
    for (const qf::RecordEntry& entry : m_window) {
        if (!beyond(entry)) {
            kept = entry.offset;
            break;
        }
        ++count;
    }
    if (!kept && m_windowEnd < m_end) {
        const FileScan scan = scanFile(m_file.get(), m_windowEnd, m_end,
                                       [&](const qf::RecordEntry& entry, std::string_view) {
                                           if (!beyond(entry)) {
                                               kept = entry.offset;
                                               return false;
                                           }
                                           ++count;
                                           return true;
                                       });
        if (scan.readError != 0 && !kept) {
            // Only what was read goes; the rest is looked at again next time.
            kept = scan.validEnd;
        }
    }
    dropFront(count, kept.value_or(m_end));
    return count;
}

} // namespace kavetra
