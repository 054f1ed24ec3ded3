#include "apps/decode/ArchiveRun.h"

#include "apps/decode/DecodeRun.h"
#include "apps/decode/ExitStatus.h"
#include "apps/decode/LocaleNumbers.h"
#include "apps/decode/OutputFile.h"
#include "apps/decode/ProgressLine.h"
#include "apps/decode/RunReport.h"
#include "core/archive/DedupeWindow.h"
#include "core/archive/InputBatches.h"
#include "core/archive/RecordHandOff.h"
#include "core/archive/RecordSorter.h"
#include "core/export/CsvExport.h"
#include "core/export/JsonLines.h"
#include "core/export/TlmReport.h"
#include "core/io/TextLines.h"
#include "core/view/CountedText.h"
#include "core/view/RecordViewTexts.h"

#include <memory>
#include <sys/stat.h>

namespace kavetra::cli {

namespace {

// What the sorter may hold before it writes a sorted stretch to a temporary file (--all).
constexpr size_t sortMemoryLimit = 6 * 1024 * 1024;
constexpr size_t flushSize = 256 * 1024;

// One output written as records come (--all): into a temporary file that replaces the old one
// only when the run completes. Stretches of text that lie one after the other in memory (the
// CSV lines of a batch) are collected and written at once, without a copy.
class StreamOutput {
public:
    explicit StreamOutput(const OutputRequest& request) : m_request(request) {
        m_buffer.reserve(flushSize + 64 * 1024);
    }

    const OutputRequest& request() const { return m_request; }
    bool failed() const { return m_failed; }
    const std::string& error() const { return m_file.error(); }

    bool open() {
        m_failed = !m_request.sink && !m_file.open(m_request.path);
        return !m_failed;
    }

    // Whether what was written so far can be taken back (see restart()).
    bool canRestart() const { return !m_request.sink && m_file.canRestart(); }
    // Takes back everything written so far: the output starts again, empty.
    void restart() {
        m_buffer.clear();
        m_pending = {};
        if (!m_failed) {
            m_failed = !m_file.restart();
        }
    }

    // Text that stays in place until settle(): it is written from where it lies.
    void appendInPlace(std::string_view text) {
        if (m_pending.data() + m_pending.size() == text.data() && !m_pending.empty()) {
            m_pending = std::string_view(m_pending.data(), m_pending.size() + text.size());
            return;
        }
        settle();
        m_pending = text;
    }

    // The buffer to append formatted text to; flushIfFull() after appending.
    std::string& buffer() {
        settle();
        return m_buffer;
    }
    void flushIfFull() {
        if (m_buffer.size() >= flushSize) {
            write(m_buffer);
            m_buffer.clear();
        }
    }

    // Writes what lies in place: its memory is about to be reused.
    void settle() {
        if (m_pending.empty()) {
            return;
        }
        if (m_pending.size() >= flushSize / 4) {
            write(m_buffer);
            m_buffer.clear();
            write(m_pending);
        } else {
            m_buffer.append(m_pending);
            flushIfFull();
        }
        m_pending = {};
    }

    bool commit() {
        settle();
        write(m_buffer);
        m_buffer.clear();
        if (!m_failed && !m_request.sink) {
            m_failed = !m_file.commit();
        }
        return !m_failed;
    }

private:
    void write(std::string_view bytes) {
        if (!m_failed && !bytes.empty()) {
            m_failed = m_request.sink ? !m_request.sink(bytes) : !m_file.write(bytes);
        }
    }

    const OutputRequest& m_request;
    OutputFile m_file;
    std::string m_buffer;
    std::string_view m_pending;
    bool m_failed = false;
};

class ArchiveRun {
public:
    ArchiveRun(const DecodePlan& plan, const Messages& messages)
        : m_plan(plan), m_messages(messages) {}

    int run();

private:
    // The run's parts, and its outputs opened (with --all) or its store made; false when an
    // output cannot be opened.
    bool prepare();
    bool openOutputs();
    BatchSettings batchSettings() const;
    // Reads every input, handing its records on (into the sorter with --sort); stops at a fatal
    // failure (m_fatal).
    void readInputs(BatchSettings settings);
    // Whether the readers format lines that nobody takes any more (a sorted run that stopped
    // streaming), and could stop once the inputs from `next` on are read afresh.
    bool linesUnwanted(const BatchSettings& settings, size_t next) const;
    // The records of a batch that keeps them: those that read before their input's first
    // receive time take `carried`, those outside the time bounds are counted and left out.
    void takeRecords(RecordBatch& batch, const std::string& carried,
                     const std::optional<UtcMilliseconds>& carriedTime);
    bool outsideBounds(const ArchiveRecord& record) const;
    void takeDiagnostics(const RecordBatch& batch);
    // Hands the sorted records on, in order; false (said) when a temporary file failed.
    bool writeSorted();
    // One record that passed the time bounds, in output order; csvLine and jsonRest are its
    // lines when the reader formatted them (empty when not). Its texts may be taken.
    void deliver(ArchiveRecord& record, std::string_view csvLine, std::string_view jsonRest);
    // Writes the record's lines, numbered `number`, to the outputs: the lines given, or else
    // formatted from the record.
    void writeLines(const ArchiveRecord& record, long long number, std::string_view csvLine,
                    std::string_view jsonRest);
    // The lines of a batch whose records are not kept: every one goes out. Records that take
    // the receive time `carried` get it.
    void deliverLines(RecordBatch& batch, const std::string& carried);
    // Whether a sorted run can write its records as they come while they come in order: its
    // tables and JSON lines can be taken back when one comes out of order.
    bool canStream() const;
    // A record came out of order while streaming: what was written is taken back, and the run
    // goes on as a sorted run, which writes everything at the end.
    void stopStreaming();
    void endOfInput(const InputFile& input, const RecordBatch& batch);
    int finish();
    void discardOutputs() { m_streams.clear(); }

    const DecodePlan& m_plan;
    const Messages& m_messages;
    DecimalSeparator m_decimal;
    bool m_needsTimes = false;
    bool m_wantsReport = false;

    RunCounts m_counts;
    int m_status = exitOk;
    std::optional<int> m_fatal;

    std::unique_ptr<RecordSorter> m_sorter;
    // A sorted run whose records have come in order so far, and went straight to the outputs;
    // the sorter holds them too, for the case that one comes out of order.
    bool m_streaming = false;
    std::unique_ptr<DedupeWindow> m_duplicates;

    // With --all.
    std::vector<std::unique_ptr<StreamOutput>> m_streams;
    StreamOutput* m_csv = nullptr;
    StreamOutput* m_json = nullptr;
    StreamOutput* m_diag = nullptr;
    std::optional<TelemetryRecord> m_reportRecord;
    // Without --all.
    std::unique_ptr<RecordStore> m_store;
    std::string m_diagnostics;

    long long m_written = 0;
    std::unique_ptr<ProgressLine> m_progress;
    // While sorted records go out (with --all): the thread that formats and writes their lines.
    std::unique_ptr<RecordHandOff> m_handOff;
};

// The inputs' size when all of them are regular files: pipes and devices have none.
std::optional<std::uint64_t> totalSize(const std::vector<InputFile>& inputs) {
    std::uint64_t total = 0;
    for (const InputFile& input : inputs) {
        struct stat info {};
        if (input.isStandardInput() || ::stat(input.path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            return std::nullopt;
        }
        total += static_cast<std::uint64_t>(info.st_size);
    }
    return total;
}

bool ArchiveRun::openOutputs() {
    bool opened = true;
    for (const OutputRequest& output : m_plan.outputs) {
        if (output.kind == OutputKind::Tlm) {
            continue;
        }
        auto stream = std::make_unique<StreamOutput>(output);
        if (!stream->open()) {
            m_messages.fileError(output.name(), stream->error());
            opened = false;
        }
        StreamOutput*& slot = output.kind == OutputKind::Csv    ? m_csv
                              : output.kind == OutputKind::Json ? m_json
                                                                : m_diag;
        slot = stream.get();
        m_streams.push_back(std::move(stream));
    }
    if (m_csv != nullptr) {
        appendCsvHeader(m_csv->buffer(), m_plan.csvColumns);
    }
    return opened;
}

void ArchiveRun::deliverLines(RecordBatch& batch, const std::string& carried) {
    for (size_t i = 0; i < batch.inheritingCount; ++i) {
        batch.inheriting[i].rxTimeText = carried;
    }
    if (m_csv != nullptr) {
        if (batch.inheritingCount == 0 || m_plan.csvColumns == CsvColumns::Window) {
            m_csv->appendInPlace(batch.csv.text);
        } else {
            size_t inheriting = 0;
            for (size_t i = 0; i < batch.csv.size(); ++i) {
                const std::string_view line = batch.csv.line(i);
                if (!line.empty()) {
                    m_csv->appendInPlace(line);
                    continue;
                }
                appendCsvLine(m_csv->buffer(), batch.inheriting[inheriting++], m_decimal.separator,
                              m_plan.csvColumns);
                m_csv->flushIfFull();
            }
        }
    }
    if (m_json != nullptr) {
        size_t inheriting = 0;
        for (size_t i = 0; i < batch.json.size(); ++i) {
            std::string& out = m_json->buffer();
            appendJsonLineStart(out, m_written + static_cast<long long>(i) + 1);
            const std::string_view line = batch.json.line(i);
            if (!line.empty()) {
                out.append(line);
            } else {
                appendJsonLineRest(out, batch.inheriting[inheriting++]);
            }
            m_json->flushIfFull();
        }
    }
    m_written += static_cast<long long>(batch.count);
}

void ArchiveRun::deliver(ArchiveRecord& record, std::string_view csvLine,
                         std::string_view jsonRest) {
    if (m_duplicates && m_duplicates->isCopy(record)) {
        ++m_counts.duplicates;
        return;
    }
    if (!m_plan.all) {
        TelemetryRecord* stored = m_store->appendRecord();
        if (stored == nullptr) {
            (record.textDump ? m_counts.blocksNotStored : m_counts.beaconsNotStored) += 1;
            return;
        }
        ++m_written;
        *stored = record.record;
        return;
    }
    ++m_written;
    if (m_wantsReport && m_written == m_plan.record) {
        m_reportRecord = record.record;
    }
    if (m_handOff) {
        m_handOff->add(record, m_written);
        return;
    }
    writeLines(record, m_written, csvLine, jsonRest);
}

void ArchiveRun::writeLines(const ArchiveRecord& record, long long number, std::string_view csvLine,
                            std::string_view jsonRest) {
    if (m_csv != nullptr) {
        if (!csvLine.empty()) {
            m_csv->appendInPlace(csvLine);
        } else {
            appendCsvLine(m_csv->buffer(), record.record, m_decimal.separator, m_plan.csvColumns);
            m_csv->flushIfFull();
        }
    }
    if (m_json != nullptr) {
        std::string& out = m_json->buffer();
        appendJsonLineStart(out, number);
        if (!jsonRest.empty()) {
            out.append(jsonRest);
        } else {
            appendJsonLineRest(out, record.record);
        }
        m_json->flushIfFull();
    }
}

void ArchiveRun::endOfInput(const InputFile& input, const RecordBatch& batch) {
    const ImportResult& result = batch.result;
    if (result.status == ImportStatus::CannotOpen || result.status == ImportStatus::ReadError) {
        // An output that misses a file, or part of one, is not written: an old one stays as it
        // was.
        m_messages.fileError(input.name(), result.reason + "; no output was written");
        m_fatal = exitFileFailure;
        return;
    }
    ++m_counts.files;
    const bool textDump = input.format == FileFormat::TextDump;
    m_counts.frames += result.recordsAdded;
    m_counts.cutShort += result.shortPayloads;
    if (result.status == ImportStatus::Failed) {
        m_messages.fileError(input.name(), oneLine(result.message));
        m_status = exitFileFailure;
    }
    if (result.cutFrameBytes > 0) {
        m_messages.warning(input.name() + ": its last frame is cut off after " +
                           counted(result.cutFrameBytes, "byte", "bytes") +
                           " (its writer was stopped mid-frame); skipped");
    }
    if (result.linesCut > 0) {
        m_messages.warning(input.name() + ": " +
                           counted(result.linesCut, "line was", "lines were") + " longer than " +
                           std::to_string(TextLineReader::maxLineLength >> 20) +
                           " MiB; only their start was read");
    }
    if (result.recordsAdded == 0) {
        m_messages.warning(input.name() + ": no " + (textDump ? "block" : "beacon") +
                           " found (a file of another satellite, or of another format?)");
    }
}

int ArchiveRun::run() {
    if (!prepare()) {
        return exitFileFailure;
    }
    readInputs(batchSettings());
    if (m_fatal) {
        discardOutputs();
        return *m_fatal;
    }
    if (m_streaming) {
        // Every record went out in order already: the sorter's copies are not needed.
        m_sorter.reset();
    } else if (m_sorter && !writeSorted()) {
        discardOutputs();
        return exitFileFailure;
    }
    m_progress->stop();
    return finish();
}

bool ArchiveRun::prepare() {
    m_decimal = localeDecimalSeparator();
    if (m_decimal.unavailableLocale) {
        m_messages.warning("the locale " + *m_decimal.unavailableLocale +
                           " is not available; numbers are written with a decimal point");
    }
    m_counts.dedupe = m_plan.dedupeMilliseconds.has_value();
    m_counts.bounded = m_plan.sinceMilliseconds || m_plan.untilMilliseconds;
    m_needsTimes = m_plan.sort || m_counts.dedupe || m_counts.bounded;
    m_wantsReport = m_plan.wants(OutputKind::Tlm);
    if (m_plan.sort) {
        m_sorter = std::make_unique<RecordSorter>(m_plan.all ? sortMemoryLimit : 0);
    }
    if (m_plan.dedupeMilliseconds) {
        m_duplicates = std::make_unique<DedupeWindow>(*m_plan.dedupeMilliseconds);
    }
    if (m_plan.all) {
        const bool opened = openOutputs();
        m_streaming = m_sorter && canStream();
        return opened;
    }
    m_store = std::make_unique<RecordStore>();
    return true;
}

BatchSettings ArchiveRun::batchSettings() const {
    BatchSettings settings;
    // The readers format the lines in parallel when they can go out as they come.
    const bool asTheyCome = !m_plan.sort || m_streaming;
    settings.csvLines = m_csv != nullptr && asTheyCome;
    settings.csvColumns = m_plan.csvColumns;
    settings.decimalSeparator = m_decimal.separator;
    settings.jsonLines = m_json != nullptr && asTheyCome;
    settings.diagnostics = m_plan.wants(OutputKind::Diag);
    settings.times = m_needsTimes;
    // Tables and JSON lines need no more of a record than its lines: the readers keep nothing
    // else, and hand on more lines at a time.
    settings.records =
        !(m_plan.all && !m_plan.sort && !m_duplicates && !m_counts.bounded && !m_wantsReport);
    settings.recordsPerBatch = settings.records ? 512 : 2048;
    if (m_plan.leanReading) {
        settings.extraInputsAhead = 0;
        settings.batchesWaiting = 3;
    }
    return settings;
}

void ArchiveRun::readInputs(BatchSettings settings) {
    // The receive time that records read before their input's first one take: the last one of
    // the inputs before.
    std::string carried;
    std::optional<UtcMilliseconds> carriedTime;
    m_progress =
        std::make_unique<ProgressLine>(m_messages, m_plan.inputs.size(), totalSize(m_plan.inputs));
    long long recordsRead = 0;
    std::uint64_t bytesOfInputsDone = 0;
    auto batches = std::make_unique<InputBatches>(m_plan.inputs, settings);
    // The inputs that the readers read afresh, when they are started again.
    std::vector<InputFile> rest;
    size_t inputIndex = 0;
    while (RecordBatch* batch = batches->next()) {
        recordsRead += static_cast<long long>(batch->count);
        if (settings.records) {
            takeRecords(*batch, carried, carriedTime);
        } else {
            deliverLines(*batch, carried);
        }
        takeDiagnostics(*batch);
        // The batch's memory is reused once the next one is asked for.
        if (m_csv != nullptr) {
            m_csv->settle();
        }
        m_progress->update(inputIndex + (batch->inputEnd ? 1 : 0), recordsRead,
                           bytesOfInputsDone + batch->inputBytes);
        if (batch->inputEnd) {
            bytesOfInputsDone += batch->inputBytes;
            endOfInput(m_plan.inputs[inputIndex++], *batch);
            if (batch->receiveTimeLeft) {
                carried = *batch->receiveTimeLeft;
                carriedTime = m_needsTimes ? receiveTimeMilliseconds(carried) : std::nullopt;
            }
            if (!m_fatal && linesUnwanted(settings, inputIndex)) {
                // Formatting lines for nothing would take the processors from the merge: the
                // readers start again at the next input, without them. Only regular files, which
                // can be read again from their start (none of the next inputs was taken yet).
                batches->stop();
                batches.reset();
                settings.csvLines = false;
                settings.jsonLines = false;
                rest.assign(m_plan.inputs.begin() + static_cast<std::ptrdiff_t>(inputIndex),
                            m_plan.inputs.end());
                batches = std::make_unique<InputBatches>(rest, settings);
                continue;
            }
        }
        if (m_fatal) {
            batches->stop();
            break;
        }
    }
}

bool ArchiveRun::linesUnwanted(const BatchSettings& settings, size_t next) const {
    if (!(settings.csvLines || settings.jsonLines) || !m_sorter || m_streaming ||
        next >= m_plan.inputs.size()) {
        return false;
    }
    const std::vector<InputFile> rest(m_plan.inputs.begin() + static_cast<std::ptrdiff_t>(next),
                                      m_plan.inputs.end());
    return totalSize(rest).has_value();
}

void ArchiveRun::takeRecords(RecordBatch& batch, const std::string& carried,
                             const std::optional<UtcMilliseconds>& carriedTime) {
    for (size_t i = 0; i < batch.count; ++i) {
        ArchiveRecord& record = batch.records[i];
        if (batch.inheritsReceiveTime[i] != 0) {
            record.record.rxTimeText = carried;
            record.time = carriedTime;
        }
        if (outsideBounds(record)) {
            ++m_counts.outsideBounds;
            continue;
        }
        if (m_sorter) {
            if (!m_sorter->add(record)) {
                m_messages.error(m_sorter->error() + "; no output was written");
                m_fatal = exitFileFailure;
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

bool ArchiveRun::canStream() const {
    for (const StreamOutput* stream : {m_csv, m_json}) {
        if (stream != nullptr && !stream->canRestart()) {
            return false;
        }
    }
    return true;
}

void ArchiveRun::stopStreaming() {
    m_streaming = false;
    if (m_csv != nullptr) {
        m_csv->restart();
        appendCsvHeader(m_csv->buffer(), m_plan.csvColumns);
    }
    if (m_json != nullptr) {
        m_json->restart();
    }
    // Everything that depends on which records were written starts again with the merge.
    m_written = 0;
    m_counts.duplicates = 0;
    m_reportRecord.reset();
    if (m_duplicates) {
        m_duplicates = std::make_unique<DedupeWindow>(*m_plan.dedupeMilliseconds);
    }
}

bool ArchiveRun::outsideBounds(const ArchiveRecord& record) const {
    return m_counts.bounded &&
           (!record.time ||
            (m_plan.sinceMilliseconds && *record.time < *m_plan.sinceMilliseconds) ||
            (m_plan.untilMilliseconds && *record.time >= *m_plan.untilMilliseconds));
}

void ArchiveRun::takeDiagnostics(const RecordBatch& batch) {
    if (batch.diagnostics.empty()) {
        return;
    }
    if (m_diag != nullptr) {
        m_diag->buffer().append(batch.diagnostics);
        m_diag->flushIfFull();
    } else if (!m_plan.all) {
        m_diagnostics.append(batch.diagnostics);
    }
}

bool ArchiveRun::writeSorted() {
    if (m_plan.all && (m_csv != nullptr || m_json != nullptr)) {
        m_handOff =
            std::make_unique<RecordHandOff>([this](const ArchiveRecord& record, long long number) {
                writeLines(record, number, {}, {});
            });
    }
    const bool sorted = m_sorter->finish([this](ArchiveRecord& record) {
        deliver(record, {}, {});
        return true;
    });
    if (m_handOff) {
        m_handOff->finish();
        m_handOff.reset();
    }
    if (!sorted) {
        m_messages.error(m_sorter->error() + "; no output was written");
        return false;
    }
    m_sorter.reset();
    return true;
}

int ArchiveRun::finish() {
    m_counts.records = m_written;
    if (m_plan.recordGiven && m_plan.record > m_written) {
        m_messages.error(
            "--record " + std::to_string(m_plan.record) + ": " +
            (m_written == 0
                 ? std::string("no records were read")
                 : "only " + counted(m_written, "record was", "records were") + " read") +
            "; no output was written");
        discardOutputs();
        return exitUsage;
    }

    if (m_plan.all) {
        for (const auto& stream : m_streams) {
            if (!stream->commit()) {
                m_messages.fileError(stream->request().name(), stream->error());
                m_status = exitFileFailure;
            }
        }
        for (const OutputRequest& output : m_plan.outputs) {
            if (output.kind != OutputKind::Tlm) {
                continue;
            }
            RecordViewTexts view = RecordViewTexts::initial();
            if (m_reportRecord) {
                view.showValues(*m_reportRecord, m_decimal.separator);
            }
            OutputFile file;
            if (!(file.open(output.path) && file.write(tlmReportText(view)) && file.commit())) {
                m_messages.fileError(output.name(), file.error());
                m_status = exitFileFailure;
            }
        }
    } else {
        for (const OutputRequest& output : m_plan.outputs) {
            if (!writeStoreOutput(output, m_plan, *m_store, m_diagnostics, m_decimal.separator,
                                  m_messages)) {
                m_status = exitFileFailure;
            }
        }
    }

    if (m_counts.notStored() > 0) {
        // Said even when quiet: it is why the exit status is not 0.
        m_messages.error(storeFullText(m_counts));
        if (m_status == exitOk) {
            m_status = exitStoreFull;
        }
    }
    m_messages.note(summaryText(m_counts));
    return m_status;
}

} // namespace

int runArchive(const DecodePlan& plan, const Messages& messages) {
    ArchiveRun run(plan, messages);
    return run.run();
}

} // namespace kavetra::cli
