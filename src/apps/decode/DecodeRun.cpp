#include "apps/decode/DecodeRun.h"

#include "apps/decode/ArchiveRun.h"
#include "apps/decode/ExitStatus.h"
#include "apps/decode/LocaleNumbers.h"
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

bool writeCsv(OutputFile& file, const RecordStore& store, std::string_view separator,
              CsvColumns columns) {
    std::string piece;
    piece.reserve(csvPieceSize + 1024);
    appendCsvHeader(piece, columns);
    for (int n = 1; n <= store.recordCount(); ++n) {
        appendCsvLine(piece, store.recordAt(n), separator, columns);
        if (piece.size() >= csvPieceSize) {
            if (!file.write(piece)) {
                return false;
            }
            piece.clear();
        }
    }
    return file.write(piece);
}

// The text of an output other than the CSV.
std::string outputText(OutputKind kind, const DecodePlan& plan, const RecordStore& store,
                       std::string_view diagnostics, const std::string& separator) {
    switch (kind) {
    case OutputKind::Csv:
        break;
    case OutputKind::Tlm: {
        RecordViewTexts view = RecordViewTexts::initial();
        if (const TelemetryRecord* record = store.findRecord(static_cast<int>(plan.record))) {
            view.showValues(*record, separator);
        }
        return tlmReportText(view);
    }
    case OutputKind::Json:
        return jsonLines(store);
    case OutputKind::Diag:
        break;
    }
    return std::string(diagnostics);
}

ImportResult readInput(const InputFile& input, ReadingContext& context) {
    if (input.isStandardInput()) {
        FileReader reader(stdin, input.name());
        return readFile(input.format, reader, context);
    }
    return readFile(input.format, input.path, context);
}

} // namespace

bool writeStoreOutput(const OutputRequest& output, const DecodePlan& plan, const RecordStore& store,
                      std::string_view diagnostics, const std::string& separator,
                      const Messages& messages) {
    OutputFile file;
    const bool written =
        file.open(output.path) &&
        (output.kind == OutputKind::Csv
             ? writeCsv(file, store, separator, plan.csvColumns)
             : file.write(outputText(output.kind, plan, store, diagnostics, separator))) &&
        file.commit();
    if (!written) {
        messages.fileError(output.name(), file.error());
    }
    return written;
}

int runDecode(const DecodePlan& plan, const Messages& messages) {
    if (plan.needsPipeline()) {
        return runArchive(plan, messages);
    }
    const std::string separator = localeSeparatorTold(messages);

    RecordStore store;
    std::string receiveTimeText;
    // Nobody reads the diagnostic log unless --diag asks for it: keep none and build none.
    DiagnosticLog diagnostics(plan.wants(OutputKind::Diag) ? DiagnosticLog::unlimited : 0);
    ReadingContext context{store, receiveTimeText, diagnostics};
    RunCounts counts;
    int status = exitOk;

    for (const InputFile& input : plan.inputs) {
        const ImportResult result = readInput(input, context);
        if (inputUnreadable(result)) {
            reportUnreadable(messages, input.name(), result.reason);
            return exitFileFailure;
        }
        status = std::max(status, reportInput(messages, input, result, counts));
    }
    counts.records = store.recordCount();
    if (!recordReached(messages, plan, store.recordCount())) {
        return exitUsage;
    }

    for (const OutputRequest& output : plan.outputs) {
        if (!writeStoreOutput(output, plan, store, diagnostics.text(), separator, messages)) {
            status = exitFileFailure;
        }
    }
    return finishRun(messages, counts, status);
}

} // namespace kavetra::cli
