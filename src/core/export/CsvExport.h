#pragma once

#include "core/export/PositionFields.h"
#include "core/export/WriteResult.h"
#include "core/telemetry/RecordStore.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kavetra {

// Header "time;" and every caption followed by ";", then one line per record: rtcText, ";",
// and every channel value as "0.00" followed by ";". Lines end CR LF. A text field that holds
// ";", a quote, CR or LF is quoted ("" for a quote inside).
std::string csvExportText(const RecordStore& store, std::string_view decimalSeparator);

// The columns of a table: the window's, or with the receive time (the record's rxTimeText, a
// text field) in a column "rx" after "time".
enum class CsvColumns { Window, WithReceiveTime };

// The same table in pieces, appended to out: the header line, and the line of one record. For
// writers that send a large table out piece by piece instead of holding all of it. With
// position columns, they follow the time columns (putPositionFields: empty fields where the
// record has no position).
void appendCsvHeader(std::string& out, CsvColumns columns = CsvColumns::Window,
                     PositionColumns positionColumns = PositionColumns::None);
void appendCsvLine(std::string& out, const TelemetryRecord& record,
                   std::string_view decimalSeparator, CsvColumns columns = CsvColumns::Window,
                   PositionColumns positionColumns = PositionColumns::None,
                   const orbit::RecordPosition* position = nullptr);

WriteResult writeCsvFile(const std::filesystem::path& path, const RecordStore& store,
                         std::string_view decimalSeparator);

} // namespace kavetra
