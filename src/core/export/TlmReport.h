#pragma once

#include "core/export/WriteResult.h"
#include "core/view/RecordViewTexts.h"

#include <filesystem>
#include <string>

namespace kavetra {

// The two-column report of the view's texts: title, 53 "=", an empty line, then one line per
// channel pair (0, 1) to (32, 33). Lines end CR LF.
std::string tlmReportText(const RecordViewTexts& view);

WriteResult writeTlmFile(const std::filesystem::path& path, const RecordViewTexts& view);

} // namespace kavetra
