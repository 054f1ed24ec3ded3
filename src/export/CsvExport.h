#pragma once

#include "export/WriteResult.h"
#include "model/RecordStore.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kavetra {

// Header "time;" and every caption followed by ";", then one line per record: rtcText, ";",
// and every channel value as "0.00" followed by ";". Lines end CR LF. A text field that holds
// ";", a quote, CR or LF is quoted ("" for a quote inside).
std::string csvExportText(const RecordStore& store, std::string_view decimalSeparator);

WriteResult writeCsvFile(const std::filesystem::path& path, const RecordStore& store,
                         std::string_view decimalSeparator);

} // namespace kavetra
