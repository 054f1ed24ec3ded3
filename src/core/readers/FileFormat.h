#pragma once

#include "core/io/ByteSource.h"
#include "core/readers/ImportResult.h"
#include "core/telemetry/ReadingContext.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace kavetra {

enum class FileFormat { Kiss, Satnogs, TextDump };

// "kiss", "satnogs" or "text".
std::optional<FileFormat> formatFromName(std::string_view name);

// .kss, .csv or .txt in any letter case.
std::optional<FileFormat> formatFromExtension(const std::filesystem::path& path);

// Streams the file through the format's reader: any readable file, FIFOs and devices included.
ImportResult readFile(FileFormat format, const std::filesystem::path& path,
                      ReadingContext& context);
// The same over an open source, such as FileReader(stdin, "standard input").
ImportResult readFile(FileFormat format, ByteSource& source, ReadingContext& context);

} // namespace kavetra
