/*
 * Sorts archive records by receive time within a memory limit, keeping input order among equal
 * times. add copies each record into in-memory slots that are reused, and gives it a sequence
 * number. Once the estimated bytes reach the limit, spill sorts the held records and writes them
 * to an unnamed temporary file as one sorted run; at 64 runs, all of them are merged into one.
 * finish hands every record to the caller in order: straight from memory when nothing was spilled,
 * otherwise by a merge over all runs after the records still held are spilled too.
 */
#include "apps/decode/RecordSorter.h"

#include "apps/decode/Messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <queue>
#include <unistd.h>

namespace kavetra::cli {

namespace {

// More files than this are merged into one first, so that the final merge reads from few files
// with large enough buffers.
constexpr size_t maxRuns = 64;
// Both the size at which a run's write buffer is written out and the size of each read from a
// run's file.
constexpr size_t bufferSize = 64 * 1024;
// Records without a receive time sort before all others.
constexpr std::int64_t noTime = std::numeric_limits<std::int64_t>::min();

// TMPDIR when it is set and not empty, otherwise /tmp.
std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

std::int64_t sortTime(const ArchiveRecord& record) {
    return record.time ? *record.time : noTime;
}

// A rough count of the bytes one held record takes, for the memory limit.
size_t heldBytes(const ArchiveRecord& record) {
    // A string with a capacity above 15 counts that capacity plus one terminator byte, and a
    // shorter one counts nothing beyond the record's own size. For example, a frame with capacity
    // 40 adds 41 bytes and one with capacity 10 adds none.
    const auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    return sizeof(ArchiveRecord) + 16 + text(record.record.rtcText) +
           text(record.record.subsystemFlags) + text(record.record.rxTimeText) +
           text(record.frame);
}

} // namespace

// One sorted stretch of records in a temporary file: written once, then read once.
class RecordSorter::Run {
public:
    ~Run() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    // Makes a new temporary file in the folder and keeps the folder's name for error messages;
    // returns false with error set when the file cannot be made.
    bool create(std::string& error) {
        const std::string folder = temporaryFolder();
        std::string pattern = folder + "/kavetra-decode-sort.XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) {
            error = "temporary folder " + folder + ": " + systemReason(errno);
            return false;
        }
        // Unnamed at once: the file goes away with the process, however that ends.
        ::unlink(pattern.c_str());
        m_folder = folder;
        m_buffer.reserve(bufferSize);
        return true;
    }

    // Appends one record to the buffer in this layout: time (noTime when absent), sequence, one
    // text-dump byte, the four strings each as a 32-bit length and its bytes, then the channel
    // values as raw doubles. The buffer is written only once it holds bufferSize bytes or more, so
    // one record can push it past that size.
    bool write(const ArchiveRecord& held, std::uint64_t sequence, std::string& error) {
        const TelemetryRecord& record = held.record;
        const std::int64_t time = sortTime(held);
        put(&time, sizeof time);
        put(&sequence, sizeof sequence);
        const char textDump = held.textDump ? 1 : 0;
        put(&textDump, 1);
        for (const std::string* text :
             {&record.rtcText, &record.subsystemFlags, &record.rxTimeText, &held.frame}) {
            const auto length = static_cast<std::uint32_t>(text->size());
            put(&length, sizeof length);
            put(text->data(), text->size());
        }
        put(record.channelValues.data(), sizeof(double) * record.channelValues.size());
        return m_buffer.size() < bufferSize || flush(error);
    }

    // Writes the whole buffer, looping over partial writes and retrying calls that a signal
    // interrupted; on any other failure the error names the folder and the buffer keeps its bytes.
    bool flush(std::string& error) {
        std::string_view bytes = m_buffer;
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = "temporary folder " + m_folder + ": " + systemReason(errno);
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(written));
        }
        m_buffer.clear();
        return true;
    }

    // After the last write: back to the start for reading.
    bool rewind(std::string& error) {
        if (!flush(error)) {
            return false;
        }
        if (::lseek(m_fd, 0, SEEK_SET) != 0) {
            error = "temporary folder " + m_folder + ": " + systemReason(errno);
            return false;
        }
        // The write buffer is reused as the read buffer, and emptying it makes the first get
        // refill from the file's start.
        m_buffer.clear();
        m_readPos = 0;
        m_ended = false;
        return true;
    }

    // The next record into `out`; false at the end (or on a failure, with error set).
    bool next(ArchiveRecord& out, std::uint64_t& sequence, std::string& error) {
        std::int64_t time = 0;
        if (!get(&time, sizeof time, error)) {
            return false;
        }
        char textDump = 0;
        // Once the time has been read, any shortfall means the file ended inside a record, which
        // fail reports.
        if (!get(&sequence, sizeof sequence, error) || !get(&textDump, 1, error)) {
            return fail(error);
        }
        out.time = time == noTime ? std::nullopt : std::optional<UtcMilliseconds>(time);
        out.textDump = textDump != 0;
        TelemetryRecord& record = out.record;
        for (std::string* text :
             {&record.rtcText, &record.subsystemFlags, &record.rxTimeText, &out.frame}) {
            std::uint32_t length = 0;
            if (!get(&length, sizeof length, error)) {
                return fail(error);
            }
            // The string takes the stored length, then its bytes are read straight into it.
            text->resize(length);
            if (!get(text->data(), length, error)) {
                return fail(error);
            }
        }
        // Reads as many doubles as out's channelValues already holds, the same count that write
        // stored for each record.
        if (!get(record.channelValues.data(), sizeof(double) * record.channelValues.size(),
                 error)) {
            return fail(error);
        }
        return true;
    }

private:
    void put(const void* data, size_t size) {
        m_buffer.append(static_cast<const char*>(data), size);
    }

    // Exactly size bytes; false at a clean end before the first of them (error stays empty).
    bool get(void* data, size_t size, std::string& error) {
        auto* out = static_cast<char*>(data);
        while (size > 0) {
            if (m_readPos == m_buffer.size()) {
                // At the file's end, any remaining shortfall returns false with error empty, even
                // when some bytes were already copied; next tells a clean end from a cut record by
                // which get fails.
                if (m_ended || !refill(error)) {
                    return false;
                }
                continue;
            }
            const size_t part = std::min(size, m_buffer.size() - m_readPos);
            std::memcpy(out, m_buffer.data() + m_readPos, part);
            m_readPos += part;
            out += part;
            size -= part;
        }
        return true;
    }

    bool refill(std::string& error) {
        // Reads up to bufferSize bytes and cuts the buffer back to what arrived; zero bytes marks
        // the end, so later gets stop without reading again.
        m_buffer.resize(bufferSize);
        while (true) {
            const ssize_t got = ::read(m_fd, m_buffer.data(), bufferSize);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                error = "temporary folder " + m_folder + ": " + systemReason(errno);
                m_buffer.clear();
                m_readPos = 0;
                return false;
            }
            m_buffer.resize(static_cast<size_t>(got));
            m_readPos = 0;
            m_ended = got == 0;
            return got > 0;
        }
    }

    // A read failure keeps its own message; an empty error means the data stopped partway through
    // a record.
    bool fail(std::string& error) {
        if (error.empty()) {
            error = "temporary folder " + m_folder + ": a sorted file ended early";
        }
        return false;
    }

    int m_fd = -1;
    std::string m_folder;
    std::string m_buffer;
    size_t m_readPos = 0;
    bool m_ended = false;
};

// A limit of zero never spills, so every record stays in memory until finish.
RecordSorter::RecordSorter(size_t memoryLimitBytes) : m_limit(memoryLimitBytes) {}

RecordSorter::~RecordSorter() = default;

bool RecordSorter::add(const ArchiveRecord& record) {
    // Slots are reused after a spill, because m_heldCount drops to zero while m_held keeps its
    // elements; assigning into them reuses their strings' capacity.
    if (m_heldCount == m_held.size()) {
        m_held.emplace_back();
    }
    Held& held = m_held[m_heldCount++];
    held.record.record.rtcText.assign(record.record.rtcText);
    held.record.record.subsystemFlags.assign(record.record.subsystemFlags);
    held.record.record.rxTimeText.assign(record.record.rxTimeText);
    held.record.record.channelValues = record.record.channelValues;
    held.record.frame.assign(record.frame);
    held.record.textDump = record.textDump;
    held.record.time = record.time;
    // The sequence is never reset, so it orders records across all runs.
    held.sequence = m_sequence++;
    m_heldBytes += heldBytes(held.record);
    // A spill writes every held record, this one included.
    if (m_limit > 0 && m_heldBytes >= m_limit) {
        return spill();
    }
    return true;
}

void RecordSorter::sortHeld() {
    // Sequence numbers are unique, so an unstable sort keeps equal times in input order.
    std::sort(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(m_heldCount),
              [](const Held& a, const Held& b) {
                  const std::int64_t ta = sortTime(a.record);
                  const std::int64_t tb = sortTime(b.record);
                  return ta != tb ? ta < tb : a.sequence < b.sequence;
              });
}

bool RecordSorter::spill() {
    // On any failure m_error is set and the records stay held. Adding the 64th run merges all runs
    // into one, after which m_runs holds a single run.
    sortHeld();
    auto run = std::make_unique<Run>();
    if (!run->create(m_error)) {
        return false;
    }
    for (size_t i = 0; i < m_heldCount; ++i) {
        if (!run->write(m_held[i].record, m_held[i].sequence, m_error)) {
            return false;
        }
    }
    if (!run->flush(m_error)) {
        return false;
    }
    ++m_runsWritten;
    m_runs.push_back(std::move(run));
    m_heldCount = 0;
    m_heldBytes = 0;
    // The runs so far become one longer run.
    return m_runs.size() < maxRuns || mergeIntoOneRun();
}

bool RecordSorter::mergeRuns(const std::function<bool(Held&)>& take) {
    // The runs are taken out of m_runs, so a merge into a new run can put that run back. The old
    // runs close, and their unnamed files go, when this vector ends.
    std::vector<std::unique_ptr<Run>> runs = std::move(m_runs);
    m_runs.clear();
    // heads[i] holds the record last read from run i; a record passed to take stays there only
    // until the next record from that run overwrites it.
    std::vector<Held> heads(runs.size());
    // The smallest (time, sequence) first: the sequence makes the order stable.
    using Entry = std::pair<std::pair<std::int64_t, std::uint64_t>, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    const auto advance = [&](size_t i) {
        // A clean end of a run pushes nothing and leaves m_error empty, so the run drops out; a
        // read failure sets m_error and stops the merge.
        if (runs[i]->next(heads[i].record, heads[i].sequence, m_error)) {
            queue.push({{sortTime(heads[i].record), heads[i].sequence}, i});
        }
        return m_error.empty();
    };
    for (size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i]->rewind(m_error) || !advance(i)) {
            return false;
        }
    }
    // For runs whose heads have times 5, 9 and 7, the order out is 5, 7, 9: each step takes the
    // smallest head, then reads the next record of that same run.
    while (!queue.empty()) {
        const size_t i = queue.top().second;
        queue.pop();
        if (!take(heads[i]) || !advance(i)) {
            return false;
        }
    }
    return true;
}

// Merges every run into one new file, which is then the only run in m_runs.
bool RecordSorter::mergeIntoOneRun() {
    auto target = std::make_unique<Run>();
    if (!target->create(m_error)) {
        return false;
    }
    Run& into = *target;
    if (!mergeRuns([&](Held& held) { return into.write(held.record, held.sequence, m_error); }) ||
        !into.flush(m_error)) {
        return false;
    }
    ++m_runsWritten;
    m_runs.push_back(std::move(target));
    return true;
}

bool RecordSorter::finish(const std::function<bool(ArchiveRecord&)>& take) {
    // Nothing was spilled, so the held records are sorted in memory and handed out with no
    // temporary file.
    if (m_runs.empty()) {
        sortHeld();
        for (size_t i = 0; i < m_heldCount; ++i) {
            if (!take(m_held[i].record)) {
                return false;
            }
        }
        m_heldCount = 0;
        return true;
    }
    // The records still held become one more run, so that the merge sees every record.
    if (m_heldCount > 0 && !spill()) {
        return false;
    }
    // The held records' room is not needed any more.
    m_held.clear();
    m_held.shrink_to_fit();
    // take returning false stops the merge, and finish returns false.
    return mergeRuns([&](Held& held) { return take(held.record); });
}

} // namespace kavetra::cli
