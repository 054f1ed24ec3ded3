#pragma once

#include "core/io/ByteSource.h"
#include "core/readers/ImportResult.h"
#include "core/telemetry/ReadingContext.h"

#include <filesystem>
#include <string_view>

namespace kavetra {

enum class TextDumpError {
    None = 0,
    CannotOpen = 1,
    EmptyFile = 2,
    EndsInsideBlock = 3,
    BdotTooFewCommas = 4,
    StoreFull = 5,
    // Reading failed part-way (a device or network error).
    ReadFailed = 6,
};

// The number that a text starts with; blanks, TABs and LFs are ignored wherever they stand,
// the decimal point is always '.'. No number gives 0.
double leadingNumber(std::string_view text);

// Reads the labelled blocks of another decoder's text dump into records.
// A line 21 without "ADCS" that holds "AIS:" ends the block and starts the next one. The file is
// read line by line in pieces, so memory stays bounded by the store and one line.
ImportResult readTextDump(const std::filesystem::path& path, ReadingContext& context);
ImportResult readTextDump(ByteSource& source, ReadingContext& context);
ImportResult readTextDumpText(std::string_view content, ReadingContext& context);

} // namespace kavetra
