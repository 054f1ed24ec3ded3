/*
 * Runs the decoder's archive mode. It turns the plan into a request for the core archive engine
 * and runs it with DecodeEvents, which report each input and drive the progress line. It then maps
 * the engine's ending to an exit status and writes the outputs. With --all, the text outputs are
 * opened first and fed as records come, and the map and TLM report are written at the end.
 * Otherwise records are appended to a RecordStore and every output is written from it after the
 * run. The plan, the open files, the store and the map dots are all reached through pointers or
 * captures, so they must outlive the engine call.
 */
#include "apps/decode/ArchiveRun.h"

#include "apps/decode/DecodeRun.h"
#include "apps/decode/ExitStatus.h"
#include "apps/decode/LocaleNumbers.h"
#include "apps/decode/MapOutput.h"
#include "apps/decode/OutputFile.h"
#include "apps/decode/ProgressLine.h"
#include "apps/decode/RunReport.h"
#include "core/archive/ArchiveRun.h"
#include "core/export/TlmReport.h"
#include "core/view/RecordViewTexts.h"

#include <list>
#include <memory>
#include <sys/stat.h>

namespace kavetra::cli {

namespace {

// What the sorter may hold before it writes a sorted stretch to a temporary file (--all).
constexpr size_t sortMemoryLimit = 6 * 1024 * 1024;

// The inputs' size when all of them are regular files: pipes and devices have none.
std::optional<std::uint64_t> totalSize(const std::vector<InputFile>& inputs) {
    // Sums st_size over the inputs. Standard input, a failed stat or any non-regular file makes
    // the total unknown, so the progress line has nothing to measure against. An empty list gives
    // 0.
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

// The archive run as kavetra-decode shows it: each input reported, the progress line.
class DecodeEvents : public ArchiveEvents {
public:
    DecodeEvents(const DecodePlan& plan, const Messages& messages, RunCounts& counts)
        : m_messages(messages), m_counts(counts),
          m_progress(messages, plan.inputs.size(), totalSize(plan.inputs)) {}

    void inputRead(const InputFile& input, const ImportResult& result) override {
        // An unreadable input is skipped here; runArchive tells it from the engine's InputFailed
        // ending.
        if (!inputUnreadable(result)) {
            // Keeps the largest status returned by any input's report.
            m_status = std::max(m_status, reportInput(m_messages, input, result, m_counts));
        }
    }
    void progress(size_t inputsDone, long long records, std::uint64_t bytes) override {
        m_progress.update(inputsDone, records, bytes);
    }

    int status() const { return m_status; }
    void stop() { m_progress.stop(); }

private:
    const Messages& m_messages;
    RunCounts& m_counts;
    ProgressLine m_progress;
    int m_status = exitOk;
};

// One output file with --all, written as records come and put in place at the end.
struct OpenOutput {
    // Points into plan.outputs, so the plan must outlive this.
    const OutputRequest* request = nullptr;
    OutputFile file;
};

// The outputs of a run with --all: the text outputs are opened now, the TLM report is written
// at the end from the record kept.
class AllOutputs {
public:
    // False (told) when an output cannot be opened.
    bool open(const DecodePlan& plan, const Messages& messages, ArchiveRequest& request) {
        bool opened = true;
        for (const OutputRequest& output : plan.outputs) {
            // TLM and map outputs are left to commit: one needs the kept record, the other the
            // collected dots.
            if (output.kind == OutputKind::Tlm || output.kind == OutputKind::Map) {
                continue;
            }
            // The entry is added before opening, so a failed open is still listed. The loop goes
            // on after a failure, so every output that cannot open is told.
            OpenOutput& open = m_outputs.emplace_back();
            open.request = &output;
            if (!open.file.open(output.path)) {
                messages.fileError(output.name(), open.file.error());
                opened = false;
            }
            // The reference chooses which sink pointer in the request to set; any kind other than
            // Csv or Json goes to diag. The list's nodes stay put, so the stored address remains
            // valid.
            ArchiveSink*& slot = output.kind == OutputKind::Csv    ? request.lines.csv
                                 : output.kind == OutputKind::Json ? request.lines.json
                                                                   : request.lines.diag;
            slot = &open.file;
        }
        return opened;
    }

    // Puts every output in place; false (told) when one failed.
    bool commit(const DecodePlan& plan, const Messages& messages,
                const std::optional<TelemetryRecord>& reportRecord, const std::string& separator,
                const MapDots& dots) {
        bool ok = true;
        for (OpenOutput& output : m_outputs) {
            // A file that already holds a write error is not committed, because || stops before
            // commit.
            if (!output.file.error().empty() || !output.file.commit()) {
                messages.fileError(output.request->name(), output.file.error());
                ok = false;
            }
        }
        // The map and TLM outputs are not in m_outputs, so plan.outputs is walked again to write
        // them.
        for (const OutputRequest& output : plan.outputs) {
            if (output.kind == OutputKind::Map && !writeMap(output, dots, messages)) {
                ok = false;
            }
            if (output.kind != OutputKind::Tlm) {
                continue;
            }
            RecordViewTexts view = RecordViewTexts::initial();
            // Without a kept record, the report is the initial view's text.
            if (reportRecord) {
                view.showValues(*reportRecord, separator);
            }
            OutputFile file;
            // The && chain stops at the first step that fails, and file.error() names it.
            if (!(file.open(output.path) && file.write(tlmReportText(view)) && file.commit())) {
                messages.fileError(output.name(), file.error());
                ok = false;
            }
        }
        return ok;
    }

    // The one that failed while records were written, for the message.
    const OpenOutput* failed() const {
        // Returns the first output, in plan order, that recorded an error.
        for (const OpenOutput& output : m_outputs) {
            if (!output.file.error().empty()) {
                return &output;
            }
        }
        return nullptr;
    }

private:
    // Outputs stay where they are: the run holds pointers to their files.
    std::list<OpenOutput> m_outputs;
};

// What the engine is asked by the plan; the outputs are added by who writes them.
ArchiveRequest requestOf(const DecodePlan& plan, const std::string& separator) {
    // Copies the plan's reading rules. positions is a raw pointer into the plan's own object, so
    // the plan must outlive the request.
    ArchiveRequest request;
    request.inputs = plan.inputs;
    request.sort = plan.sort;
    request.dedupeMilliseconds = plan.dedupeMilliseconds;
    request.sinceMilliseconds = plan.sinceMilliseconds;
    request.untilMilliseconds = plan.untilMilliseconds;
    request.leanReading = plan.leanReading;
    request.csvColumns = plan.csvColumns;
    request.decimalSeparator = separator;
    request.positions = plan.positions.get();
    return request;
}

// The summary's counts of what the engine decided.
void countOutcome(RunCounts& counts, const ArchiveOutcome& outcome) {
    // Overwrites the counts with the engine's figures; called only after a complete run.
    counts.records = outcome.written;
    counts.duplicates = outcome.duplicates;
    counts.outsideBounds = outcome.outsideBounds;
    counts.beaconsNotStored = outcome.beaconsNotTaken;
    counts.blocksNotStored = outcome.blocksNotTaken;
}

} // namespace

int runArchive(const DecodePlan& plan, const Messages& messages) {
    // The separator is found once and passed both to the engine and to the TLM report.
    const std::string separator = localeSeparatorTold(messages);
    ArchiveRequest request = requestOf(plan, separator);

    AllOutputs outputs;
    RecordStore store;
    MapDots dots(plan);
    if (plan.all) {
        if (plan.wants(OutputKind::Map)) {
            request.recordPositions = true;
            // The dots are captured by reference; they live until runArchive returns.
            request.seeRecord = [&dots](const ArchiveRecord& record, long long number) {
                dots.add(record.record, number, record.position);
            };
        }
        // If an output cannot be opened, the engine never runs and nothing is committed.
        if (!outputs.open(plan, messages, request)) {
            return exitFileFailure;
        }
        // The memory limit is set only with --all; otherwise the request keeps its own default.
        request.sortMemoryLimit = sortMemoryLimit;
        if (plan.wants(OutputKind::Tlm)) {
            request.keptRecordNumber = plan.record;
        }
    } else {
        request.gatherDiagnostics = plan.wants(OutputKind::Diag);
        // Returns false when the store gives no slot, telling the engine that the record was not
        // kept.
        request.takeRecord = [&store](const ArchiveRecord& record) {
            TelemetryRecord* stored = store.appendRecord();
            if (stored != nullptr) {
                *stored = record.record;
            }
            return stored != nullptr;
        };
    }

    RunCounts counts;
    counts.dedupe = plan.dedupeMilliseconds.has_value();
    // Bounded when either time bound is set.
    counts.bounded = plan.sinceMilliseconds || plan.untilMilliseconds;
    DecodeEvents events(plan, messages, counts);
    const ArchiveOutcome outcome = kavetra::runArchive(request, events);
    // The progress line is stopped before any message below can be printed.
    events.stop();
    switch (outcome.ending) {
    case ArchiveOutcome::Ending::Complete:
        break;
    case ArchiveOutcome::Ending::InputFailed:
        reportUnreadable(messages, outcome.failedInput->name(), outcome.reason);
        return exitFileFailure;
    case ArchiveOutcome::Ending::SortFailed:
        messages.error(outcome.reason + "; no output was written");
        return exitFileFailure;
    case ArchiveOutcome::Ending::OutputFailed:
        // If no open output holds an error, nothing is told, but the status is still a file
        // failure.
        if (const OpenOutput* failed = outputs.failed()) {
            messages.fileError(failed->request->name(), failed->file.error());
        }
        return exitFileFailure;
    }

    countOutcome(counts, outcome);
    // If the requested record number was not reached, the run ends as a usage error before any
    // output is written.
    if (!recordReached(messages, plan, outcome.written)) {
        return exitUsage;
    }
    // Starts from the largest input-report status; an output failure raises it to a file failure.
    int status = events.status();
    if (plan.all) {
        if (!outputs.commit(plan, messages, outcome.keptRecord, separator, dots)) {
            status = exitFileFailure;
        }
    } else {
        for (const OutputRequest& output : plan.outputs) {
            if (!writeStoreOutput(output, plan, store, outcome.diagnostics, separator, messages)) {
                status = exitFileFailure;
            }
        }
    }
    // finishRun gets the counts and the status gathered so far and gives the status the run
    // returns.
    return finishRun(messages, counts, status);
}

} // namespace kavetra::cli
