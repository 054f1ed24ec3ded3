#pragma once

#include "core/io/ByteSource.h"
#include "core/readers/ImportResult.h"
#include "core/telemetry/ReadingContext.h"

#include <filesystem>
#include <string_view>

namespace kavetra {

// One record per line "yyyy-MM-dd HH:mm:ss<sep><hex frame>": the time plus " UTC" becomes the
// receive time, the frame's bytes from the third on go to the beacon decoder.
// The file is read line by line in pieces, so memory stays bounded by the store, the diagnostic
// log and one line (TextLineReader::maxLineLength).
ImportResult readSatnogsCsv(const std::filesystem::path& path, ReadingContext& context);
ImportResult readSatnogsCsv(ByteSource& source, ReadingContext& context);
ImportResult readSatnogsCsvText(std::string_view content, ReadingContext& context);

} // namespace kavetra
