#include "core/archive/RecordSorter.h"

#include "core/io/FileDescriptor.h"
#include "core/io/ReadWrite.h"
#include "core/io/SystemError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <queue>
#include <unistd.h>

namespace kavetra {

namespace {

// More files than this are merged into one first, so that the final merge reads from few files
// with large enough buffers.
constexpr size_t maxRuns = 64;
constexpr size_t bufferSize = 64 * 1024;
// The most bytes that a text's length takes in a file.
constexpr size_t maxNumberSize = 10;
// Records without a receive time sort before all others.
constexpr std::int64_t noTime = std::numeric_limits<std::int64_t>::min();

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

std::int64_t sortTime(const ArchiveRecord& record) {
    return record.time ? *record.time : noTime;
}

// A rough count of the bytes one held record takes, for the memory limit.
size_t heldBytes(const ArchiveRecord& record) {
    const auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    return sizeof(ArchiveRecord) + 16 + text(record.record.rtcText) +
           text(record.record.subsystemFlags) + text(record.record.rxTimeText) + text(record.frame);
}

} // namespace

// One sorted stretch of records in a temporary file: written once, then read once.
//
// A record is said against the one before it in the file (the first against zero values and
// the earliest time): its sort time and sequence number as their differences, the text dump
// mark, the four texts (each its length, then its bytes) and the channel values: two bits per
// value for its form (the bits of the value before, a whole number of 16 or 32 bits, or any
// other), then the values in their forms. Numbers are written in seven-bit groups. Millions of
// records pass through here, and through the disk twice: a record is written and read in place,
// and small, as consecutive beacons share most of their values.
class RecordSorter::Run {
public:
    bool create(std::string& error) {
        const std::string folder = temporaryFolder();
        std::string pattern = folder + "/kavetra-decode-sort.XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            error = "temporary folder " + folder + ": " + systemErrorText(errno);
            return false;
        }
        m_fd.reset(fd);
        // Unnamed at once: the file goes away with the process, however that ends.
        ::unlink(pattern.c_str());
        m_folder = folder;
        m_out.resize(bufferSize + 4096);
        return true;
    }

    bool write(const ArchiveRecord& held, std::uint64_t sequence, std::string& error) {
        const TelemetryRecord& record = held.record;
        const std::string* texts[] = {&record.rtcText, &record.subsystemFlags, &record.rxTimeText,
                                      &held.frame};
        // Written in place, in room for the longest form.
        size_t most =
            3 * maxNumberSize + valuesMarks + record.channelValues.size() * sizeof(double);
        for (const std::string* text : texts) {
            most += maxNumberSize + text->size();
        }
        if (m_outUsed + most > m_out.size()) {
            m_out.resize(m_outUsed + most);
        }
        char* out = m_out.data() + m_outUsed;
        const auto time = static_cast<std::uint64_t>(sortTime(held));
        out = putNumber(out, time - m_last.time);
        out = putNumber(out, zigzag(sequence - m_last.sequence));
        *out++ = held.textDump ? 1 : 0;
        m_last.time = time;
        m_last.sequence = sequence;
        for (const std::string* text : texts) {
            out = putNumber(out, text->size());
            std::memcpy(out, text->data(), text->size());
            out += text->size();
        }
        char* const marks = out;
        std::memset(marks, 0, valuesMarks);
        out += valuesMarks;
        for (size_t i = 0; i < record.channelValues.size(); ++i) {
            const ValueForm form = formOf(record.channelValues[i], m_last.values[i]);
            marks[i / 4] = static_cast<char>(marks[i / 4] | static_cast<int>(form) << (i % 4 * 2));
            out = putValue(out, record.channelValues[i], form);
        }
        m_last.values = record.channelValues;
        m_outUsed = static_cast<size_t>(out - m_out.data());
        return m_outUsed < bufferSize || flush(error);
    }

    bool flush(std::string& error) {
        if (const IoResult written =
                writeAll(m_fd.get(), std::string_view(m_out.data(), m_outUsed));
            !written.ok()) {
            error = "temporary folder " + m_folder + ": " + systemErrorText(written.error);
            return false;
        }
        m_outUsed = 0;
        return true;
    }

    // After the last write: back to the start for reading.
    bool rewind(std::string& error) {
        if (!flush(error)) {
            return false;
        }
        if (::lseek(m_fd.get(), 0, SEEK_SET) != 0) {
            error = "temporary folder " + m_folder + ": " + systemErrorText(errno);
            return false;
        }
        m_out = {};
        m_last = {};
        m_buffer.clear();
        m_readPos = 0;
        m_ended = false;
        return true;
    }

    // The next record into `out`; false at the end (or on a failure, with error set).
    bool next(ArchiveRecord& out, std::uint64_t& sequence, std::string& error) {
        if (!ensure(1, error)) {
            return false;
        }
        std::uint64_t timeStep = 0;
        std::uint64_t sequenceStep = 0;
        if (!getNumber(timeStep, error) || !getNumber(sequenceStep, error) || !ensure(1, error)) {
            return fail(error);
        }
        m_last.time += timeStep;
        m_last.sequence += unzigzag(sequenceStep);
        sequence = m_last.sequence;
        const auto time = static_cast<std::int64_t>(m_last.time);
        out.time = time == noTime ? std::nullopt : std::optional<UtcMilliseconds>(time);
        out.textDump = m_buffer[m_readPos++] != 0;
        // Not kept in the files: whoever needs it works it out again from the receive time.
        out.position.reset();
        TelemetryRecord& record = out.record;
        for (std::string* text :
             {&record.rtcText, &record.subsystemFlags, &record.rxTimeText, &out.frame}) {
            std::uint64_t length = 0;
            if (!getNumber(length, error) || !ensure(length, error)) {
                return fail(error);
            }
            text->assign(m_buffer.data() + m_readPos, static_cast<size_t>(length));
            m_readPos += static_cast<size_t>(length);
        }
        if (!ensure(valuesMarks, error)) {
            return fail(error);
        }
        unsigned char marks[valuesMarks];
        std::memcpy(marks, m_buffer.data() + m_readPos, valuesMarks);
        m_readPos += valuesMarks;
        const size_t count = record.channelValues.size();
        size_t size = 0;
        for (size_t i = 0; i < count; ++i) {
            size += formSizes[marks[i / 4] >> (i % 4 * 2) & 3];
        }
        if (!ensure(size, error)) {
            return fail(error);
        }
        const char* in = m_buffer.data() + m_readPos;
        for (size_t i = 0; i < count; ++i) {
            in = getValue(in, static_cast<ValueForm>(marks[i / 4] >> (i % 4 * 2) & 3),
                          m_last.values[i]);
        }
        record.channelValues = m_last.values;
        m_readPos = static_cast<size_t>(in - m_buffer.data());
        return true;
    }

private:
    // How a channel value is kept: most are the value before, or short whole numbers. -0 is no
    // whole number: it would lose its sign.
    enum class ValueForm : unsigned char { Same, Short, Whole, Other };
    static constexpr size_t formSizes[] = {0, sizeof(std::int16_t), sizeof(std::int32_t),
                                           sizeof(double)};
    // Two bits a value.
    static constexpr size_t valuesMarks = (channelCount + 3) / 4;

    // The record before, which the next is said against.
    struct Last {
        std::uint64_t time = static_cast<std::uint64_t>(noTime);
        std::uint64_t sequence = 0;
        std::array<double, channelCount> values{};
    };

    static std::uint64_t zigzag(std::uint64_t step) { return step << 1 ^ (0 - (step >> 63)); }
    static std::uint64_t unzigzag(std::uint64_t n) { return n >> 1 ^ (0 - (n & 1)); }

    static ValueForm formOf(double value, double before) {
        // Bit for bit: -0 and NaN too.
        if (std::memcmp(&value, &before, sizeof value) == 0) {
            return ValueForm::Same;
        }
        if (!(value > -2147483649.0 && value < 2147483648.0)) {
            return ValueForm::Other;
        }
        const auto whole = static_cast<std::int32_t>(value);
        if (static_cast<double>(whole) != value || (whole == 0 && std::signbit(value))) {
            return ValueForm::Other;
        }
        return whole >= -32768 && whole <= 32767 ? ValueForm::Short : ValueForm::Whole;
    }

    static char* putValue(char* out, double value, ValueForm form) {
        switch (form) {
        case ValueForm::Same:
            return out;
        case ValueForm::Short: {
            const auto whole = static_cast<std::int16_t>(value);
            std::memcpy(out, &whole, sizeof whole);
            return out + sizeof whole;
        }
        case ValueForm::Whole: {
            const auto whole = static_cast<std::int32_t>(value);
            std::memcpy(out, &whole, sizeof whole);
            return out + sizeof whole;
        }
        case ValueForm::Other:
            break;
        }
        std::memcpy(out, &value, sizeof value);
        return out + sizeof value;
    }

    static const char* getValue(const char* in, ValueForm form, double& value) {
        // `value` holds the value before.
        switch (form) {
        case ValueForm::Same:
            return in;
        case ValueForm::Short: {
            std::int16_t whole = 0;
            std::memcpy(&whole, in, sizeof whole);
            value = whole;
            return in + sizeof whole;
        }
        case ValueForm::Whole: {
            std::int32_t whole = 0;
            std::memcpy(&whole, in, sizeof whole);
            value = whole;
            return in + sizeof whole;
        }
        case ValueForm::Other:
            break;
        }
        std::memcpy(&value, in, sizeof value);
        return in + sizeof value;
    }

    // Seven bits a byte, the lowest first; a set high bit says that more follow.
    static char* putNumber(char* out, std::uint64_t n) {
        while (n >= 0x80) {
            *out++ = static_cast<char>(n | 0x80);
            n >>= 7;
        }
        *out++ = static_cast<char>(n);
        return out;
    }

    bool getNumber(std::uint64_t& n, std::string& error) {
        n = 0;
        if (m_buffer.size() - m_readPos >= maxNumberSize) {
            // The longest number is there: no byte needs to be waited for.
            for (int shift = 0; shift < 64; shift += 7) {
                const auto byte = static_cast<unsigned char>(m_buffer[m_readPos++]);
                n |= std::uint64_t{byte & 0x7Fu} << shift;
                if (byte < 0x80) {
                    return true;
                }
            }
            return false;
        }
        for (int shift = 0; shift < 64; shift += 7) {
            if (!ensure(1, error)) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(m_buffer[m_readPos++]);
            n |= std::uint64_t{byte & 0x7Fu} << shift;
            if (byte < 0x80) {
                return true;
            }
        }
        return false;
    }

    // At least `size` bytes from m_readPos on; false when the file ends (or fails) before.
    bool ensure(std::uint64_t size, std::string& error) {
        if (m_buffer.size() - m_readPos >= size) {
            return true;
        }
        m_buffer.erase(0, m_readPos);
        m_readPos = 0;
        while (m_buffer.size() < size) {
            if (m_ended || !refill(error)) {
                return false;
            }
        }
        return true;
    }

    // Appends what the file holds next to the buffer; false at its end or on a failure.
    bool refill(std::string& error) {
        const size_t kept = m_buffer.size();
        m_buffer.resize(kept + bufferSize);
        const IoResult got = readSome(m_fd.get(), m_buffer.data() + kept, bufferSize);
        if (!got.ok()) {
            error = "temporary folder " + m_folder + ": " + systemErrorText(got.error);
            m_buffer.resize(kept);
            return false;
        }
        m_buffer.resize(kept + got.bytes);
        m_ended = got.bytes == 0;
        return got.bytes > 0;
    }

    bool fail(std::string& error) {
        if (error.empty()) {
            error = "temporary folder " + m_folder + ": a sorted file ended early";
        }
        return false;
    }

    FileDescriptor m_fd;
    std::string m_folder;
    // Records on their way into the file: the first m_outUsed bytes.
    std::vector<char> m_out;
    size_t m_outUsed = 0;
    // What was read from the file and not yet taken: from m_readPos on.
    std::string m_buffer;
    size_t m_readPos = 0;
    bool m_ended = false;
    Last m_last;
};

RecordSorter::RecordSorter(size_t memoryLimitBytes) : m_limit(memoryLimitBytes) {}

RecordSorter::~RecordSorter() = default;

SortStep RecordSorter::stepOf(bool done) const {
    SortStep step;
    step.error = m_error;
    step.stopped = !done && m_error.empty();
    return step;
}

SortStep RecordSorter::add(const ArchiveRecord& record) {
    if (addRecord(record)) {
        return {};
    }
    return stepOf(false);
}

SortStep RecordSorter::finish(const std::function<bool(ArchiveRecord&)>& take) {
    return stepOf(finishRecords(take));
}

bool RecordSorter::addRecord(const ArchiveRecord& record) {
    // Archives mostly come in time order already (daily logs): as long as they do, nothing is
    // sorted and every stretch goes to the end of one file, which is read back as it is.
    const std::int64_t time = sortTime(record);
    if (time < m_lastTime) {
        m_inOrder = false;
    }
    m_lastTime = time;
    const std::uint64_t sequence = m_sequence++;
    if (m_inOrder && !m_runs.empty()) {
        // Once that file is begun, records that keep coming in order are written to it at once,
        // without being held: nothing is copied, and the memory stays in the caches.
        return m_runs.back()->write(record, sequence, m_error);
    }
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
    held.sequence = sequence;
    m_heldBytes += heldBytes(held.record);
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
    const bool continuesRun = m_inOrder && !m_runs.empty();
    if (!m_inOrder) {
        sortHeld();
    }
    std::unique_ptr<Run> created;
    if (!continuesRun) {
        created = std::make_unique<Run>();
        if (!created->create(m_error)) {
            return false;
        }
    }
    Run& run = continuesRun ? *m_runs.back() : *created;
    for (size_t i = 0; i < m_heldCount; ++i) {
        if (!run.write(m_held[i].record, m_held[i].sequence, m_error)) {
            return false;
        }
    }
    if (!run.flush(m_error)) {
        return false;
    }
    if (created) {
        ++m_runsWritten;
        m_runs.push_back(std::move(created));
    }
    m_heldCount = 0;
    m_heldBytes = 0;
    // The runs so far become one longer run.
    return m_runs.size() < maxRuns || mergeIntoOneRun();
}

bool RecordSorter::mergeRuns(const std::function<bool(Held&)>& take) {
    std::vector<std::unique_ptr<Run>> runs = std::move(m_runs);
    m_runs.clear();
    std::vector<Held> heads(runs.size());
    // The smallest (time, sequence) first: the sequence makes the order stable.
    using Entry = std::pair<std::pair<std::int64_t, std::uint64_t>, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    const auto advance = [&](size_t i) {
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
    while (!queue.empty()) {
        const size_t i = queue.top().second;
        queue.pop();
        if (!take(heads[i]) || !advance(i)) {
            return false;
        }
    }
    return true;
}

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

bool RecordSorter::finishRecords(const std::function<bool(ArchiveRecord&)>& take) {
    if (m_runs.empty()) {
        if (!m_inOrder) {
            sortHeld();
        }
        for (size_t i = 0; i < m_heldCount; ++i) {
            if (!take(m_held[i].record)) {
                return false;
            }
        }
        m_heldCount = 0;
        return true;
    }
    if (m_heldCount > 0 && !spill()) {
        return false;
    }
    // The held records' room is not needed any more.
    m_held.clear();
    m_held.shrink_to_fit();
    return mergeRuns([&](Held& held) { return take(held.record); });
}

} // namespace kavetra
