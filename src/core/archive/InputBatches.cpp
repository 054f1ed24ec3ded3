#include "core/archive/InputBatches.h"

#include "core/export/CsvExport.h"
#include "core/export/JsonLines.h"
#include "core/io/FileReader.h"
#include "core/io/SystemError.h"
#include "core/readers/FileFormat.h"
#include "core/telemetry/RecordSink.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/stat.h>

namespace kavetra {

namespace {

// Generous guesses of a line's length (a beacon's CSV line is about 250 characters, its JSON
// line about 300), for the room a batch takes at once.
constexpr size_t expectedCsvLineLength = 320;
constexpr size_t expectedJsonLineLength = 384;

// The receive time that a reader starts an input with: no reader writes it (a receive time
// always ends with "UTC"), so a record that carries it was read before the input's first one.
const std::string inheritedTime = "\x01";

// A source that ends early once the run is stopped, so that a reader of a long input gives up.
class StoppableSource final : public ByteSource {
public:
    StoppableSource(ByteSource& inner, const std::atomic<bool>& stop)
        : ByteSource(inner.name()), m_inner(inner), m_stop(stop) {}

    bool canRestart() const override { return m_inner.canRestart(); }

protected:
    std::string_view readPiece() override {
        if (m_stop.load(std::memory_order_relaxed)) {
            return {};
        }
        const std::string_view piece = m_inner.read();
        if (piece.empty() && m_inner.failed()) {
            setError(m_inner.error());
        }
        return piece;
    }
    bool rewind() override {
        if (const int error = m_inner.restart(); error != 0) {
            setError(error);
            return false;
        }
        return true;
    }

private:
    ByteSource& m_inner;
    const std::atomic<bool>& m_stop;
};

// Puts the records of one input into batches and hands them on when full.
class BatchFiller final : public RecordSink {
public:
    BatchFiller(const BatchSettings& settings, DiagnosticLog& diagnostics,
                std::function<RecordBatch*(RecordBatch*)> handOn)
        : m_settings(settings), m_diagnostics(diagnostics), m_handOn(std::move(handOn)),
          m_positionColumns(positionColumnsOf(settings.positions)) {
        if (settings.positions != nullptr &&
            (settings.csvLines || settings.jsonLines || settings.recordPositions)) {
            m_cursor.emplace(*settings.positions);
        }
        m_batch = m_handOn(nullptr);
    }

    void recordRead(const TelemetryRecord& record, std::string_view frame) override {
        if (m_batch == nullptr) {
            return;
        }
        RecordBatch& batch = *m_batch;
        const bool inherits = record.rxTimeText == inheritedTime;
        // Worked out here, in the reading threads: a record's position costs more than its
        // lines.
        std::optional<orbit::RecordPosition> position;
        if (m_cursor && !inherits) {
            position = recordPosition(*m_cursor, record);
        }
        const bool keepForLines = formatLines(batch, record, inherits, position);
        if (!m_settings.records) {
            ++batch.count;
            if (keepForLines) {
                if (batch.inheritingCount == batch.inheriting.size()) {
                    batch.inheriting.emplace_back();
                }
                TelemetryRecord& kept = batch.inheriting[batch.inheritingCount++];
                kept = record;
                kept.rxTimeText.clear();
            }
            if (batch.count >= m_settings.recordsPerBatch) {
                handOn();
            }
            return;
        }
        if (batch.count == batch.records.size()) {
            batch.records.emplace_back();
            batch.inheritsReceiveTime.push_back(0);
        }
        ArchiveRecord& out = batch.records[batch.count];
        batch.inheritsReceiveTime[batch.count] = inherits ? 1 : 0;
        ++batch.count;
        // assign() keeps the buffers of the record that held this place before.
        out.record.rtcText.assign(record.rtcText);
        out.record.subsystemFlags.assign(record.subsystemFlags);
        out.record.rxTimeText.assign(inherits ? std::string_view() : record.rxTimeText);
        out.record.channelValues = record.channelValues;
        out.frame.assign(frame);
        out.textDump = m_textDump;
        out.time = m_settings.times && !inherits ? receiveTimeMilliseconds(record.rxTimeText)
                                                 : std::nullopt;
        out.position = m_settings.recordPositions ? position : std::nullopt;
        if (batch.count >= m_settings.recordsPerBatch) {
            handOn();
        }
    }

    // Where the bytes read are counted.
    void setSource(const ByteSource* source) { m_source = source; }

    void setTextDump(bool textDump) { m_textDump = textDump; }

    // Hands the batch being filled on; the next one is empty.
    void handOn() {
        if (m_batch == nullptr) {
            return;
        }
        noteBytes();
        if (m_diagnostics.keepsLines()) {
            m_batch->diagnostics = m_diagnostics.text();
            DiagnosticLog fresh(DiagnosticLog::unlimited);
            std::swap(m_diagnostics, fresh);
        }
        m_batch = m_handOn(m_batch);
    }

    // The batch being filled, with the input's last diagnostic lines, to end the input with.
    RecordBatch* lastBatch() {
        if (m_batch != nullptr && m_diagnostics.keepsLines()) {
            m_batch->diagnostics = m_diagnostics.text();
        }
        if (m_batch != nullptr) {
            noteBytes();
        }
        return m_batch;
    }

private:
    // Appends the record's lines that are asked for. A line that would hold the receive time
    // that the inputs before leave is left empty: true when there is one.
    bool formatLines(RecordBatch& batch, const TelemetryRecord& record, bool inherits,
                     const std::optional<orbit::RecordPosition>& position) {
        bool leftEmpty = false;
        const orbit::RecordPosition* at = position ? &*position : nullptr;
        if (m_settings.csvLines) {
            if (inherits && (m_settings.csvColumns == CsvColumns::WithReceiveTime ||
                             m_positionColumns != PositionColumns::None)) {
                leftEmpty = true;
            } else {
                appendCsvLine(batch.csv.text, record, m_settings.decimalSeparator,
                              m_settings.csvColumns, m_positionColumns, at);
            }
            batch.csv.ends.push_back(batch.csv.text.size());
        }
        if (m_settings.jsonLines) {
            if (inherits) {
                leftEmpty = true;
            } else {
                appendJsonLineRest(batch.json.text, record, at);
            }
            batch.json.ends.push_back(batch.json.text.size());
        }
        return leftEmpty;
    }

    void noteBytes() { m_batch->inputBytes = m_source != nullptr ? m_source->bytesRead() : 0; }

    const BatchSettings& m_settings;
    DiagnosticLog& m_diagnostics;
    std::function<RecordBatch*(RecordBatch*)> m_handOn;
    RecordBatch* m_batch = nullptr;
    const ByteSource* m_source = nullptr;
    bool m_textDump = false;
    PositionColumns m_positionColumns;
    std::optional<orbit::PositionCursor> m_cursor;
};

} // namespace

void RecordBatch::clear() {
    count = 0;
    csv.clear();
    json.clear();
    inheritingCount = 0;
    inputBytes = 0;
    diagnostics.clear();
    inputEnd = false;
    result = ImportResult();
    receiveTimeLeft.reset();
}

InputBatches::InputBatches(const std::vector<InputFile>& inputs, BatchSettings settings)
    : m_inputs(inputs), m_settings(std::move(settings)), m_slots(inputs.size()) {
    for (const InputFile& input : inputs) {
        struct stat info {};
        m_readAhead.push_back(!input.isStandardInput() && ::stat(input.path.c_str(), &info) == 0 &&
                                      S_ISREG(info.st_mode)
                                  ? 1
                                  : 0);
    }
    unsigned threads = m_settings.threads;
    if (threads == 0) {
        threads = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
    }
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(inputs.size(), 1)));
    m_threadCount = threads;
    // With an input more than there are threads under way, a thread that finishes the input
    // after the one being written goes on with the next instead of idling until the writer
    // catches up; with enough batches waiting per input, a daily log's (a few batches) is read
    // whole while the writer is busy with the input before it. Each input under way holds one
    // batch being filled and at most m_queueLimit waiting; the reader of the outputs holds one.
    m_lookahead = threads + m_settings.extraInputsAhead;
    m_queueLimit = std::max<size_t>(m_settings.batchesWaiting, 1);
    m_poolLimit = m_lookahead * (m_queueLimit + 1) + 1;
    makePool();
    for (unsigned i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

InputBatches::~InputBatches() {
    stop();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

void InputBatches::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
}

RecordBatch* InputBatches::next() {
    std::unique_lock lock(m_mutex);
    if (m_handedOut != nullptr) {
        m_handedOut->clear();
        m_free.push_back(m_handedOut);
        m_handedOut = nullptr;
        m_changed.notify_all();
    }
    if (m_consumerInput >= m_inputs.size()) {
        return nullptr;
    }
    m_changed.wait(lock,
                   [&] { return m_failure || m_stop || !m_slots[m_consumerInput].ready.empty(); });
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    if (m_stop) {
        return nullptr;
    }
    RecordBatch* batch = m_slots[m_consumerInput].ready.front();
    m_slots[m_consumerInput].ready.pop_front();
    if (batch->inputEnd) {
        ++m_consumerInput;
    }
    m_handedOut = batch;
    m_changed.notify_all();
    return batch;
}

void InputBatches::work() {
    try {
        while (true) {
            size_t index = 0;
            {
                // At most m_lookahead inputs from the one being written on are under way: each
                // holds at most m_queueLimit + 1 batches, so the pool never runs dry for the
                // input being written. Were a thread to run ahead through many small inputs,
                // their batches could take the whole pool while that input waits for one.
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stop || m_nextInput >= m_inputs.size() ||
                           m_nextInput < m_consumerInput + m_lookahead;
                });
                if (m_stop || m_nextInput >= m_inputs.size()) {
                    return;
                }
                index = m_nextInput++;
            }
            if (m_readAhead[index] == 0) {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || m_consumerInput == index; });
                if (m_stop) {
                    return;
                }
            }
            readInput(index);
        }
    } catch (...) {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_failure) {
                m_failure = std::current_exception();
            }
            m_stop = true;
        }
        m_changed.notify_all();
    }
}

void InputBatches::makePool() {
    // The batches' line buffers are taken here, at their full size, by the thread that made the
    // run: grown by the reading threads they would come a small page at a time from those
    // threads' own heaps, a page fault for every 4 KB of lines; from here they come from the
    // heap the program may have set up for large pages, and they are never moved while lines
    // are appended.
    const size_t lines = m_settings.recordsPerBatch;
    for (size_t i = 0; i < m_poolLimit; ++i) {
        auto batch = std::make_unique<RecordBatch>();
        if (m_settings.csvLines) {
            batch->csv.text.reserve(lines * expectedCsvLineLength);
            batch->csv.ends.reserve(lines);
        }
        if (m_settings.jsonLines) {
            batch->json.text.reserve(lines * expectedJsonLineLength);
            batch->json.ends.reserve(lines);
        }
        m_free.push_back(batch.get());
        m_pool.push_back(std::move(batch));
    }
}

RecordBatch* InputBatches::freeBatch() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stop || !m_free.empty(); });
    if (m_stop) {
        return nullptr;
    }
    RecordBatch* batch = m_free.back();
    m_free.pop_back();
    return batch;
}

bool InputBatches::hand(size_t index, RecordBatch* batch) {
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stop || m_slots[index].ready.size() < m_queueLimit; });
        if (m_stop) {
            batch->clear();
            m_free.push_back(batch);
            return false;
        }
        m_slots[index].ready.push_back(batch);
    }
    m_changed.notify_all();
    return true;
}

void InputBatches::readInput(size_t index) {
    const InputFile& input = m_inputs[index];
    RecordStore store;
    std::string receiveTime = inheritedTime;
    DiagnosticLog diagnostics(m_settings.diagnostics ? DiagnosticLog::unlimited : 0);
    BatchFiller filler(m_settings, diagnostics, [&](RecordBatch* full) -> RecordBatch* {
        if (full != nullptr && !hand(index, full)) {
            return nullptr;
        }
        return freeBatch();
    });
    filler.setTextDump(input.format == FileFormat::TextDump);
    ReadingContext context{store, receiveTime, diagnostics, &filler};

    ImportResult result;
    std::uint64_t end = 0;
    std::optional<FileReader> file;
    if (input.isStandardInput()) {
        file.emplace(stdin, input.name());
    } else {
        file.emplace(input.path);
    }
    if (!file->isOpen()) {
        result = ImportResult::cannotOpen(input.path, systemErrorText(file->error()));
    } else {
        StoppableSource source(*file, m_stop);
        filler.setSource(&source);
        result = readFile(input.format, source, context);
        filler.setSource(nullptr);
        // The last batch counts the whole input.
        end = file->bytesRead();
    }

    RecordBatch* last = filler.lastBatch();
    if (last == nullptr) {
        return;
    }
    last->inputEnd = true;
    last->inputBytes = end;
    last->result = std::move(result);
    if (receiveTime != inheritedTime) {
        last->receiveTimeLeft = receiveTime;
    }
    hand(index, last);
}

} // namespace kavetra
