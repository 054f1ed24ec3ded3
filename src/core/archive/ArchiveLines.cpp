/*
 * Sends an archive run's records to up to three text outputs: CSV, JSON lines and the diagnostic
 * log. Each is an OutputBuffer over its sink and exists only when that sink was given. A line
 * comes either preformatted by a reader (in a RecordBatch, or as csvLine and jsonRest) or is
 * formatted here from the record. Lines formatted here take the satellite position from a
 * PositionCursor when positions were given. The run calls settle before a batch's memory is reused
 * and flush at the end. restart empties CSV and JSON and writes the CSV header again, but leaves
 * the diagnostic log alone.
 */
#include "core/archive/ArchiveLines.h"

#include "core/export/JsonLines.h"

namespace kavetra {

// The position columns are decided once, from whether positions were given, so the header and
// every later line agree.
ArchiveLines::ArchiveLines(Sinks sinks, CsvColumns columns, std::string decimalSeparator,
                           const orbit::RecordPositions* positions)
    : m_columns(columns), m_separator(std::move(decimalSeparator)),
      m_positionColumns(positionColumnsOf(positions)) {
    if (positions != nullptr) {
        m_cursor.emplace(*positions);
    }
    if (sinks.csv != nullptr) {
        m_csv.emplace(*sinks.csv);
        // The header goes in as soon as the CSV output exists, ahead of any record line.
        writeCsvHeader();
    }
    if (sinks.json != nullptr) {
        m_json.emplace(*sinks.json);
    }
    if (sinks.diag != nullptr) {
        m_diag.emplace(*sinks.diag);
    }
}

void ArchiveLines::writeCsvHeader() {
    appendCsvHeader(m_csv->buffer(), m_columns, m_positionColumns);
}

std::optional<orbit::RecordPosition> ArchiveLines::positionOf(const TelemetryRecord& record) {
    if (!m_cursor) {
        return std::nullopt;
    }
    return recordPosition(*m_cursor, record);
}

bool ArchiveLines::failed() const {
    return (m_csv && m_csv->failed()) || (m_json && m_json->failed()) ||
           (m_diag && m_diag->failed());
}

bool ArchiveLines::canRestart() const {
    // An output that was not asked for counts as restartable. The diagnostic log is not asked,
    // since restart does not touch it.
    return (!m_csv || m_csv->canRestart()) && (!m_json || m_json->canRestart());
}

void ArchiveLines::restart() {
    if (m_csv) {
        m_csv->restart();
        // The restarted table is empty, so it needs its header again before any line.
        writeCsvHeader();
    }
    if (m_json) {
        m_json->restart();
    }
}

void ArchiveLines::writeBatch(RecordBatch& batch, const std::string& carried,
                              long long firstNumber) {
    // Inheriting records get the carried receive time before anything is formatted or positioned
    // from them.
    for (size_t i = 0; i < batch.inheritingCount; ++i) {
        batch.inheriting[i].rxTimeText = carried;
    }
    // A record that takes the receive time of the inputs before has its position from it.
    std::vector<std::optional<orbit::RecordPosition>> inheritedPositions;
    // Positions are looked up once per inheriting record, in batch order, and CSV and JSON then
    // share the same results.
    if (m_cursor) {
        for (size_t i = 0; i < batch.inheritingCount; ++i) {
            inheritedPositions.push_back(positionOf(batch.inheriting[i]));
        }
    }
    const auto inheritedPosition = [&](size_t i) -> const orbit::RecordPosition* {
        return i < inheritedPositions.size() && inheritedPositions[i] ? &*inheritedPositions[i]
                                                                      : nullptr;
    };
    if (m_csv) {
        // The batch's CSV text goes out as one block when no record inherits, or with window
        // columns and no position columns. Otherwise it goes out line by line.
        if (batch.inheritingCount == 0 ||
            (m_columns == CsvColumns::Window && m_positionColumns == PositionColumns::None)) {
            m_csv->appendInPlace(batch.csv.text);
        } else {
            size_t inheriting = 0;
            for (size_t i = 0; i < batch.csv.size(); ++i) {
                const std::string_view line = batch.csv.line(i);
                // A non-empty line was formatted by a reader. An empty one stands for the next
                // inheriting record in order, which is formatted here with the carried time.
                if (!line.empty()) {
                    m_csv->appendInPlace(line);
                    continue;
                }
                appendCsvLine(m_csv->buffer(), batch.inheriting[inheriting], m_separator, m_columns,
                              m_positionColumns, inheritedPosition(inheriting));
                ++inheriting;
                m_csv->flushIfFull();
            }
        }
    }
    if (m_json) {
        size_t inheriting = 0;
        for (size_t i = 0; i < batch.json.size(); ++i) {
            std::string& out = m_json->buffer();
            // Every JSON line starts here with its running number, firstNumber + i (firstNumber
            // 101 gives 101, 102, …). The reader's text is only the rest of the line.
            appendJsonLineStart(out, firstNumber + static_cast<long long>(i));
            const std::string_view line = batch.json.line(i);
            if (!line.empty()) {
                out.append(line);
            } else {
                appendJsonLineRest(out, batch.inheriting[inheriting],
                                   inheritedPosition(inheriting));
                ++inheriting;
            }
            m_json->flushIfFull();
        }
    }
}

void ArchiveLines::writeRecord(const ArchiveRecord& record, long long number,
                               std::string_view csvLine, std::string_view jsonRest) {
    std::optional<orbit::RecordPosition> position;
    // The position is looked up once, and only when some output formats this record here; CSV and
    // JSON then share it.
    if ((m_csv && csvLine.empty()) || (m_json && jsonRest.empty())) {
        position = positionOf(record.record);
    }
    if (m_csv) {
        if (!csvLine.empty()) {
            m_csv->appendInPlace(csvLine);
        } else {
            appendCsvLine(m_csv->buffer(), record.record, m_separator, m_columns, m_positionColumns,
                          position ? &*position : nullptr);
            m_csv->flushIfFull();
        }
    }
    if (m_json) {
        std::string& out = m_json->buffer();
        appendJsonLineStart(out, number);
        if (!jsonRest.empty()) {
            out.append(jsonRest);
        } else {
            appendJsonLineRest(out, record.record, position ? &*position : nullptr);
        }
        m_json->flushIfFull();
    }
}

void ArchiveLines::writeDiagnostics(std::string_view lines) {
    // Empty diagnostics append nothing and skip the flush check.
    if (m_diag && !lines.empty()) {
        m_diag->buffer().append(lines);
        m_diag->flushIfFull();
    }
}

void ArchiveLines::settle() {
    if (m_csv) {
        m_csv->settle();
    }
}

bool ArchiveLines::flush() {
    bool ok = true;
    // Every output is flushed even after one fails; the result is false if any of them failed.
    for (std::optional<OutputBuffer>* output : {&m_csv, &m_json, &m_diag}) {
        if (*output && !(*output)->flush()) {
            ok = false;
        }
    }
    return ok;
}

} // namespace kavetra
