#pragma once

#include "core/archive/ArchiveRecord.h"
#include "core/archive/InputBatches.h"
#include "core/archive/OutputBuffer.h"
#include "core/export/CsvExport.h"
#include "core/orbit/RecordPositions.h"

#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// The text outputs of an archive run that writes as records come: the CSV table, JSON lines
// and the diagnostic log, each optional. Records go out as lines the readers formatted in
// parallel where there are some, else formatted here.
class ArchiveLines {
public:
    struct Sinks {
        ArchiveSink* csv = nullptr;
        ArchiveSink* json = nullptr;
        ArchiveSink* diag = nullptr;
    };

    // With positions, the lines formatted here have the records' positions.
    ArchiveLines(Sinks sinks, CsvColumns columns, std::string decimalSeparator,
                 const orbit::RecordPositions* positions = nullptr);

    bool wantsCsv() const { return m_csv.has_value(); }
    bool wantsJson() const { return m_json.has_value(); }
    bool wantsDiagnostics() const { return m_diag.has_value(); }
    // Whether an output failed: the run goes no further.
    bool failed() const;

    // Whether the tables and JSON lines can be taken back (ArchiveSink::canRestart).
    bool canRestart() const;
    // Takes back the tables and JSON lines: they start again, empty.
    void restart();

    // The lines of a batch whose records are not kept: every one goes out, numbered from
    // firstNumber. Records that take the receive time `carried` get it.
    void writeBatch(RecordBatch& batch, const std::string& carried, long long firstNumber);
    // One record's lines, numbered `number`: the lines given, or else formatted from the record.
    void writeRecord(const ArchiveRecord& record, long long number, std::string_view csvLine = {},
                     std::string_view jsonRest = {});
    void writeDiagnostics(std::string_view lines);
    // The batch's memory is about to be reused.
    void settle();
    // Writes everything held; false when an output failed.
    bool flush();

private:
    void writeCsvHeader();
    // The position of a record formatted here; none without positions.
    std::optional<orbit::RecordPosition> positionOf(const TelemetryRecord& record);

    std::optional<OutputBuffer> m_csv;
    std::optional<OutputBuffer> m_json;
    std::optional<OutputBuffer> m_diag;
    CsvColumns m_columns;
    std::string m_separator;
    PositionColumns m_positionColumns = PositionColumns::None;
    std::optional<orbit::PositionCursor> m_cursor;
};

} // namespace kavetra
