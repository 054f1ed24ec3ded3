#pragma once

#include "core/archive/ArchiveRecord.h"
#include "core/export/CsvExport.h"
#include "core/orbit/RecordPositions.h"
#include "core/readers/ImportResult.h"
#include "core/readers/InputFile.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kavetra {

// Output lines that the readers formatted, one after the other, and where each ends.
struct FormattedLines {
    std::string text;
    std::vector<size_t> ends;

    size_t size() const { return ends.size(); }
    std::string_view line(size_t i) const {
        const size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
    void clear() {
        text.clear();
        ends.clear();
    }
};

// A stretch of the records of one input, in reading order, or the end of an input.
struct RecordBatch {
    // The first `count` are this batch's; the rest are room kept for reuse.
    std::vector<ArchiveRecord> records;
    size_t count = 0;
    // Per record: read before the input's first receive time, so that it takes the receive time
    // that the inputs before left (the reader of those may not have finished yet). Its
    // rxTimeText and time are then to be filled in.
    std::vector<char> inheritsReceiveTime;
    // The lines of the records, when asked: their CSV lines, and their JSON lines without the
    // start that holds the record's number (appendJsonLineRest). The line of a record that takes
    // the receive time left by the inputs before is empty when its text would hold that time:
    // it is to be formatted from the record.
    FormattedLines csv;
    FormattedLines json;
    // Without `records`: the records whose lines are empty, in order, with their rxTimeText to
    // be filled in.
    std::vector<TelemetryRecord> inheriting;
    size_t inheritingCount = 0;
    // How many bytes of its input had been read when the batch was handed on.
    std::uint64_t inputBytes = 0;
    // The diagnostic lines of this stretch of the input (all of its frames), when asked.
    std::string diagnostics;

    // The end of the input: what the reader found, and the receive time it leaves for the
    // inputs after it (none when the input set none).
    bool inputEnd = false;
    ImportResult result;
    std::optional<std::string> receiveTimeLeft;

    void clear();
};

struct BatchSettings {
    // CSV lines are formatted by the readers, in parallel, with these columns and this decimal
    // separator; so are JSON lines.
    bool csvLines = false;
    CsvColumns csvColumns = CsvColumns::Window;
    std::string decimalSeparator = ".";
    bool jsonLines = false;
    // The records' positions in those lines, worked out by the readers too; none: no positions.
    const orbit::RecordPositions* positions = nullptr;
    // The records' positions into ArchiveRecord::position too.
    bool recordPositions = false;
    bool diagnostics = false;
    // Receive times are read into ArchiveRecord::time.
    bool times = false;
    // Whether the records themselves are wanted, or only their count and lines; then the
    // batch's records stay empty.
    bool records = true;
    size_t recordsPerBatch = 512;
    // Reading threads; 0 picks one per processor (at most a few).
    unsigned threads = 0;
    // How far the reading threads may run ahead of the input being written: inputs beyond one
    // per thread, and batches waiting per input. More keeps every processor busy; less takes
    // less memory (an answer to one of many requests at once).
    size_t extraInputsAhead = 1;
    size_t batchesWaiting = 5;
};

// Reads the inputs on several threads at once, one input per thread, and hands their records
// out in reading order, input after input. Each thread runs at most a few batches ahead, so that
// memory stays bounded however large the inputs are.
class InputBatches {
public:
    InputBatches(const std::vector<InputFile>& inputs, BatchSettings settings);
    ~InputBatches();
    InputBatches(const InputBatches&) = delete;
    InputBatches& operator=(const InputBatches&) = delete;

    // The next batch in reading order, valid until the next call; nullptr after the end of the
    // last input. Throws what a reading thread threw.
    RecordBatch* next();

    // Makes the readers give up soon; next() must not be called afterwards.
    void stop();

private:
    struct Slot {
        std::deque<RecordBatch*> ready;
    };

    // Every batch of the pool, made at once.
    void makePool();
    void work();
    void readInput(size_t index);
    RecordBatch* freeBatch();
    // False when stopped.
    bool hand(size_t index, RecordBatch* batch);

    const std::vector<InputFile>& m_inputs;
    // Per input: a regular file, which may be read ahead of its turn. Pipes, FIFOs and devices
    // are opened only when their turn comes, as they would be one by one: opening a FIFO waits
    // for its writer, and reading one ahead would keep the run from ending when it must.
    std::vector<char> m_readAhead;
    BatchSettings m_settings;
    size_t m_queueLimit = 0;
    size_t m_poolLimit = 0;
    size_t m_threadCount = 0;
    size_t m_lookahead = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<RecordBatch>> m_pool;
    std::vector<RecordBatch*> m_free;
    size_t m_nextInput = 0;
    size_t m_consumerInput = 0;
    RecordBatch* m_handedOut = nullptr;
    std::exception_ptr m_failure;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

} // namespace kavetra
