#include "core/archive/ArchiveRun.h"

#include "core/archive/DedupeWindow.h"
#include "core/archive/InputBatches.h"
#include "core/archive/RecordHandOff.h"
#include "core/archive/RecordSorter.h"

#include <memory>
#include <sys/stat.h>

namespace kavetra {

namespace {

// Whether the inputs can all be read again from their start: regular files, not pipes or
// devices.
bool allRegularFiles(std::vector<InputFile>::const_iterator begin,
                     std::vector<InputFile>::const_iterator end) {
    for (auto input = begin; input != end; ++input) {
        struct stat info {};
        if (input->isStandardInput() || ::stat(input->path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            return false;
        }
    }
    return true;
}

// The run's state: where the records are, where they go, and what was counted.
class Run {
public:
    Run(const ArchiveRequest& request, ArchiveEvents& events)
        : m_request(request), m_events(events) {}

    ArchiveOutcome run();

private:
    void prepare();
    BatchSettings batchSettings() const;
    // Reads every input, handing its records on (into the sorter with --sort); stops at a
    // failure (m_outcome.ending).
    void readInputs(BatchSettings settings);
    // Whether the readers format lines that nobody takes any more (a sorted run that stopped
    // streaming), and could stop once the inputs from `next` on are read afresh.
    bool linesUnwanted(const BatchSettings& settings, size_t next) const;
    // The records of a batch that keeps them: those that read before their input's first
    // receive time take `carried`, those outside the time bounds are counted and left out.
    void takeRecords(RecordBatch& batch, const std::string& carried,
                     const std::optional<UtcMilliseconds>& carriedTime);
    bool outsideBounds(const ArchiveRecord& record) const;
    // One record that passed the time bounds, in output order; csvLine and jsonRest are its
    // lines when the reader formatted them (empty when not).
    void deliver(ArchiveRecord& record, std::string_view csvLine, std::string_view jsonRest);
    // A record came out of order while streaming: what was written is taken back, and the run
    // goes on as a sorted run, which writes everything at the end.
    void stopStreaming();
    void endOfInput(const InputFile& input, const RecordBatch& batch);
    // Hands the sorted records on, in order; false when a temporary file failed.
    SortStep writeSorted();
    bool stopped() const { return !m_outcome.complete(); }
    void fail(ArchiveOutcome::Ending ending, std::string reason) {
        m_outcome.ending = ending;
        m_outcome.reason = std::move(reason);
    }
    bool checkOutputs() {
        if (m_lines && m_lines->failed() && !stopped()) {
            fail(ArchiveOutcome::Ending::OutputFailed, {});
        }
        return !stopped();
    }

    const ArchiveRequest& m_request;
    ArchiveEvents& m_events;
    ArchiveOutcome m_outcome;
    bool m_needsTimes = false;
    bool m_bounded = false;
    std::optional<ArchiveLines> m_lines;
    std::unique_ptr<RecordSorter> m_sorter;
    // A sorted run whose records have come in order so far, and went straight to the outputs;
    // the sorter holds them too, for the case that one comes out of order.
    bool m_streaming = false;
    std::unique_ptr<DedupeWindow> m_duplicates;
    // While sorted records go out: the thread that formats and writes their lines.
    std::unique_ptr<RecordHandOff> m_handOff;
};

ArchiveOutcome Run::run() {
    prepare();
    readInputs(batchSettings());
    if (!stopped()) {
        if (m_streaming) {
            // Every record went out in order already: the sorter's copies are not needed.
            m_sorter.reset();
        } else if (m_sorter) {
            if (const SortStep sorted = writeSorted(); !sorted.ok()) {
                fail(ArchiveOutcome::Ending::SortFailed, sorted.error);
            }
        }
    }
    // A run that stopped leaves the rest unwritten: its owner discards what it got.
    if (m_lines && !stopped() && !m_lines->flush()) {
        checkOutputs();
    }
    return std::move(m_outcome);
}

void Run::prepare() {
    m_bounded = m_request.sinceMilliseconds || m_request.untilMilliseconds;
    m_needsTimes = m_request.sort || m_request.dedupeMilliseconds || m_bounded;
    const ArchiveLines::Sinks& sinks = m_request.lines;
    if (sinks.csv != nullptr || sinks.json != nullptr || sinks.diag != nullptr) {
        m_lines.emplace(sinks, m_request.csvColumns, m_request.decimalSeparator,
                        m_request.positions);
    }
    if (m_request.sort) {
        m_sorter = std::make_unique<RecordSorter>(m_request.sortMemoryLimit);
        m_streaming = m_lines && m_lines->canRestart();
    }
    if (m_request.dedupeMilliseconds) {
        m_duplicates = std::make_unique<DedupeWindow>(*m_request.dedupeMilliseconds);
    }
}

BatchSettings Run::batchSettings() const {
    BatchSettings settings;
    // The readers format the lines in parallel when they can go out as they come.
    const bool asTheyCome = !m_request.sort || m_streaming;
    settings.csvLines = m_lines && m_lines->wantsCsv() && asTheyCome;
    settings.csvColumns = m_request.csvColumns;
    settings.decimalSeparator = m_request.decimalSeparator;
    settings.positions = m_request.positions;
    settings.recordPositions = m_request.recordPositions && m_request.positions != nullptr;
    settings.jsonLines = m_lines && m_lines->wantsJson() && asTheyCome;
    settings.diagnostics = (m_lines && m_lines->wantsDiagnostics()) || m_request.gatherDiagnostics;
    settings.times = m_needsTimes;
    // Tables and JSON lines need no more of a record than its lines: the readers keep nothing
    // else, and hand on more lines at a time.
    settings.records = !(m_lines && !m_request.sort && !m_duplicates && !m_bounded &&
                         m_request.keptRecordNumber == 0 && !m_request.seeRecord);
    settings.recordsPerBatch = settings.records ? 512 : 2048;
    if (m_request.leanReading) {
        settings.extraInputsAhead = 0;
        settings.batchesWaiting = 3;
    }
    return settings;
}

void Run::readInputs(BatchSettings settings) {
    const std::vector<InputFile>& inputs = m_request.inputs;
    // The receive time that records read before their input's first one take: the last one of
    // the inputs before.
    std::string carried;
    std::optional<UtcMilliseconds> carriedTime;
    long long recordsRead = 0;
    std::uint64_t bytesOfInputsDone = 0;
    auto batches = std::make_unique<InputBatches>(inputs, settings);
    // The inputs that the readers read afresh, when they are started again.
    std::vector<InputFile> rest;
    size_t inputIndex = 0;
    while (RecordBatch* batch = batches->next()) {
        recordsRead += static_cast<long long>(batch->count);
        if (settings.records) {
            takeRecords(*batch, carried, carriedTime);
        } else {
            m_lines->writeBatch(*batch, carried, m_outcome.written + 1);
            m_outcome.written += static_cast<long long>(batch->count);
        }
        if (!batch->diagnostics.empty()) {
            if (m_lines && m_lines->wantsDiagnostics()) {
                m_lines->writeDiagnostics(batch->diagnostics);
            } else if (m_request.gatherDiagnostics) {
                m_outcome.diagnostics.append(batch->diagnostics);
            }
        }
        // The batch's memory is reused once the next one is asked for.
        if (m_lines) {
            m_lines->settle();
        }
        m_events.progress(inputIndex + (batch->inputEnd ? 1 : 0), recordsRead,
                          bytesOfInputsDone + batch->inputBytes);
        if (batch->inputEnd) {
            bytesOfInputsDone += batch->inputBytes;
            endOfInput(inputs[inputIndex++], *batch);
            if (batch->receiveTimeLeft) {
                carried = *batch->receiveTimeLeft;
                carriedTime = m_needsTimes ? receiveTimeMilliseconds(carried) : std::nullopt;
            }
            if (!stopped() && linesUnwanted(settings, inputIndex)) {
                // Formatting lines for nothing would take the processors from the merge: the
                // readers start again at the next input, without them. Only regular files, which
                // can be read again from their start (none of the next inputs was taken yet).
                batches->stop();
                batches.reset();
                settings.csvLines = false;
                settings.jsonLines = false;
                rest.assign(inputs.begin() + static_cast<std::ptrdiff_t>(inputIndex), inputs.end());
                batches = std::make_unique<InputBatches>(rest, settings);
                continue;
            }
        }
        if (!checkOutputs()) {
            batches->stop();
            break;
        }
    }
}

bool Run::linesUnwanted(const BatchSettings& settings, size_t next) const {
    if (!(settings.csvLines || settings.jsonLines) || !m_sorter || m_streaming ||
        next >= m_request.inputs.size()) {
        return false;
    }
    return allRegularFiles(m_request.inputs.begin() + static_cast<std::ptrdiff_t>(next),
                           m_request.inputs.end());
}

void Run::takeRecords(RecordBatch& batch, const std::string& carried,
                      const std::optional<UtcMilliseconds>& carriedTime) {
    for (size_t i = 0; i < batch.count; ++i) {
        ArchiveRecord& record = batch.records[i];
        if (batch.inheritsReceiveTime[i] != 0) {
            record.record.rxTimeText = carried;
            record.time = carriedTime;
        }
        if (outsideBounds(record)) {
            ++m_outcome.outsideBounds;
            continue;
        }
        if (m_sorter) {
            if (const SortStep added = m_sorter->add(record); !added.ok()) {
                fail(ArchiveOutcome::Ending::SortFailed, added.error);
                return;
            }
            if (!m_streaming) {
                continue;
            }
            if (!m_sorter->inOrder()) {
                stopStreaming();
                continue;
            }
        }
        deliver(record, batch.csv.size() > 0 ? batch.csv.line(i) : std::string_view(),
                batch.json.size() > 0 ? batch.json.line(i) : std::string_view());
    }
}

bool Run::outsideBounds(const ArchiveRecord& record) const {
    const ArchiveRequest& r = m_request;
    return m_bounded &&
           (!record.time || (r.sinceMilliseconds && *record.time < *r.sinceMilliseconds) ||
            (r.untilMilliseconds && *record.time >= *r.untilMilliseconds));
}

void Run::deliver(ArchiveRecord& record, std::string_view csvLine, std::string_view jsonRest) {
    if (m_duplicates && m_duplicates->isCopy(record)) {
        ++m_outcome.duplicates;
        return;
    }
    if (!m_lines && m_request.takeRecord && !m_request.takeRecord(record)) {
        ++(record.textDump ? m_outcome.blocksNotTaken : m_outcome.beaconsNotTaken);
        return;
    }
    const long long number = ++m_outcome.written;
    if (number == m_request.keptRecordNumber) {
        m_outcome.keptRecord = record.record;
    }
    if (m_request.seeRecord) {
        m_request.seeRecord(record, number);
    }
    if (!m_lines) {
        return;
    }
    if (m_handOff) {
        m_handOff->add(record, number);
        return;
    }
    m_lines->writeRecord(record, number, csvLine, jsonRest);
}

void Run::stopStreaming() {
    m_streaming = false;
    m_lines->restart();
    // Everything that depends on which records were written starts again with the merge.
    m_outcome.written = 0;
    m_outcome.duplicates = 0;
    m_outcome.keptRecord.reset();
    if (m_duplicates) {
        m_duplicates = std::make_unique<DedupeWindow>(*m_request.dedupeMilliseconds);
    }
}

void Run::endOfInput(const InputFile& input, const RecordBatch& batch) {
    const ImportResult& result = batch.result;
    m_events.inputRead(input, result);
    if (result.status == ImportStatus::CannotOpen || result.status == ImportStatus::ReadError) {
        fail(ArchiveOutcome::Ending::InputFailed, result.reason);
        m_outcome.failedInput = input;
    }
}

SortStep Run::writeSorted() {
    if (m_lines && (m_lines->wantsCsv() || m_lines->wantsJson())) {
        m_handOff =
            std::make_unique<RecordHandOff>([this](const ArchiveRecord& record, long long number) {
                m_lines->writeRecord(record, number);
            });
    }
    const SortStep sorted = m_sorter->finish([this](ArchiveRecord& record) {
        deliver(record, {}, {});
        // An output that fails (a client that went away) ends the merge.
        return m_handOff || !m_lines || !m_lines->failed();
    });
    if (m_handOff) {
        m_handOff->finish();
        m_handOff.reset();
    }
    if (!sorted.ok() && checkOutputs()) {
        return sorted;
    }
    m_sorter.reset();
    return {};
}

} // namespace

ArchiveOutcome runArchive(const ArchiveRequest& request, ArchiveEvents& events) {
    Run run(request, events);
    return run.run();
}

} // namespace kavetra
