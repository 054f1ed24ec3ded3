/*
 * Either hands the plan to the archive path, or reads every input into one in-memory RecordStore
 * and then writes each requested output from that store. The CSV is streamed in pieces through an
 * OutputFile. JSON, TLM and diagnostic outputs are built as one text and written at once. The map
 * is drawn by MapDots and written as PNG. Positions wraps an optional cursor over the --tle
 * element set, so that CSV and JSON lines can carry each record's position. The exit status is the
 * largest status reported for the inputs, replaced by exitFileFailure when any output fails.
 */
#include "apps/decode/DecodeRun.h"

#include "apps/decode/ArchiveRun.h"
#include "apps/decode/ExitStatus.h"
#include "apps/decode/LocaleNumbers.h"
#include "apps/decode/MapOutput.h"
#include "apps/decode/OutputFile.h"
#include "apps/decode/RunReport.h"
#include "core/export/CsvExport.h"
#include "core/export/JsonLines.h"
#include "core/export/TlmReport.h"
#include "core/io/FileReader.h"
#include "core/view/RecordViewTexts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace kavetra::cli {

namespace {

// The CSV of a full store is megabytes: it goes out in pieces of about this size, so that it is
// never held whole.
constexpr size_t csvPieceSize = 64 * 1024;

// The records' positions in the order they are written, from the element set of --tle.
class Positions {
public:
    // Without --tle the pointer passed for the columns is null and no cursor is made, so of() then
    // returns nullptr for every record.
    explicit Positions(const DecodePlan& plan)
        : m_columns(positionColumnsOf(plan.positions.get())) {
        if (plan.positions) {
            m_cursor.emplace(*plan.positions);
        }
    }

    PositionColumns columns() const { return m_columns; }

    // The record's position, valid until the next call; nullptr without one.
    const orbit::RecordPosition* of(const TelemetryRecord& record) {
        if (!m_cursor) {
            return nullptr;
        }
        // The position is kept in a member so that the returned pointer has something to point at;
        // each call overwrites it.
        m_position = recordPosition(*m_cursor, record);
        return m_position ? &*m_position : nullptr;
    }

private:
    PositionColumns m_columns;
    // One cursor serves all records of one writer, asked in the order they are written.
    std::optional<orbit::PositionCursor> m_cursor;
    std::optional<orbit::RecordPosition> m_position;
};

// Appends the header and the lines to one string and writes it out whenever it reaches
// csvPieceSize. Returns false at the first failed write, with the reason left in file.error(). The
// extra 1024 reserved bytes give room for the line that crosses the threshold.
bool writeCsv(OutputFile& file, const RecordStore& store, std::string_view separator,
              const DecodePlan& plan) {
    Positions positions(plan);
    std::string piece;
    piece.reserve(csvPieceSize + 1024);
    appendCsvHeader(piece, plan.csvColumns, positions.columns());
    // Records are numbered from 1 to recordCount() inclusive.
    for (int n = 1; n <= store.recordCount(); ++n) {
        const TelemetryRecord& record = store.recordAt(n);
        appendCsvLine(piece, record, separator, plan.csvColumns, positions.columns(),
                      positions.of(record));
        // For example, a piece that reaches 65,600 bytes is written and emptied, while one of
        // 60,000 bytes keeps growing.
        if (piece.size() >= csvPieceSize) {
            if (!file.write(piece)) {
                return false;
            }
            piece.clear();
        }
    }
    // The rest is written even when empty, so an empty store still gets its header.
    return file.write(piece);
}

// The text of an output other than the CSV.
std::string outputText(OutputKind kind, const DecodePlan& plan, const RecordStore& store,
                       std::string_view diagnostics, const std::string& separator) {
    // The Csv and Map cases only break here, because writeStoreOutput sends those kinds elsewhere;
    // Diag returns the diagnostic log text.
    switch (kind) {
    case OutputKind::Csv:
        break;
    case OutputKind::Tlm: {
        RecordViewTexts view = RecordViewTexts::initial();
        // When plan.record is not in the store, the report shows the initial view without values.
        if (const TelemetryRecord* record = store.findRecord(static_cast<int>(plan.record))) {
            view.showValues(*record, separator);
        }
        return tlmReportText(view);
    }
    case OutputKind::Json: {
        Positions positions(plan);
        std::string text;
        for (int n = 1; n <= store.recordCount(); ++n) {
            const TelemetryRecord& record = store.recordAt(n);
            appendJsonLine(text, record, n, positions.of(record));
        }
        return text;
    }
    case OutputKind::Diag:
    case OutputKind::Map:
        break;
    }
    return std::string(diagnostics);
}

// Standard input is read through a FileReader over stdin under the input's name; any other input
// is read by its path.
ImportResult readInput(const InputFile& input, ReadingContext& context) {
    if (input.isStandardInput()) {
        FileReader reader(stdin, input.name());
        return readFile(input.format, reader, context);
    }
    return readFile(input.format, input.path, context);
}

} // namespace

// A map bypasses the OutputFile here because writeMap opens its own. For the rest, the && chain
// stops at the first failing step, and file.error() then holds that step's reason. An uncommitted
// file removes its temporary when it goes out of scope.
bool writeStoreOutput(const OutputRequest& output, const DecodePlan& plan, const RecordStore& store,
                      std::string_view diagnostics, const std::string& separator,
                      const Messages& messages) {
    if (output.kind == OutputKind::Map) {
        MapDots dots(plan);
        dots.addStore(store);
        return writeMap(output, dots, messages);
    }
    OutputFile file;
    const bool written =
        file.open(output.path) &&
        (output.kind == OutputKind::Csv
             ? writeCsv(file, store, separator, plan)
             : file.write(outputText(output.kind, plan, store, diagnostics, separator))) &&
        file.commit();
    if (!written) {
        messages.fileError(output.name(), file.error());
    }
    return written;
}

int runDecode(const DecodePlan& plan, const Messages& messages) {
    // Plans that need the archive pipeline are run entirely by runArchive.
    if (plan.needsPipeline()) {
        return runArchive(plan, messages);
    }
    // The separator is resolved once, and an unavailable locale is warned about before any input
    // is read.
    const std::string separator = localeSeparatorTold(messages);

    RecordStore store;
    std::string receiveTimeText;
    // Nobody reads the diagnostic log unless --diag asks for it: keep none and build none.
    DiagnosticLog diagnostics(plan.wants(OutputKind::Diag) ? DiagnosticLog::unlimited : 0);
    // Every input reads through this one context, so all of them land in the same store and the
    // same diagnostic log.
    ReadingContext context{store, receiveTimeText, diagnostics};
    RunCounts counts;
    int status = exitOk;

    for (const InputFile& input : plan.inputs) {
        const ImportResult result = readInput(input, context);
        // One unreadable input ends the whole run at once; no output is written.
        if (inputUnreadable(result)) {
            reportUnreadable(messages, input.name(), result.reason);
            return exitFileFailure;
        }
        // For example, an input reported as exitOk followed by one reported as exitStoreFull
        // leaves 3.
        status = std::max(status, reportInput(messages, input, result, counts));
    }
    counts.records = store.recordCount();
    // When this check fails the run ends with exitUsage before any output is opened.
    if (!recordReached(messages, plan, store.recordCount())) {
        return exitUsage;
    }

    // Each output is attempted even after another one fails; a failure sets exitFileFailure, which
    // replaces even exitStoreFull.
    for (const OutputRequest& output : plan.outputs) {
        if (!writeStoreOutput(output, plan, store, diagnostics.text(), separator, messages)) {
            status = exitFileFailure;
        }
    }
    return finishRun(messages, counts, status);
}

} // namespace kavetra::cli
