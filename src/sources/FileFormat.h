#pragma once

#include "model/ReadingContext.h"
#include "sources/ImportResult.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace kavetra {

enum class FileFormat { Kiss, Satnogs, TextDump };

// "kiss", "satnogs" or "text".
std::optional<FileFormat> formatFromName(std::string_view name);

// .kss, .csv or .txt in any letter case.
std::optional<FileFormat> formatFromExtension(const std::filesystem::path& path);

ImportResult readFile(FileFormat format, const std::filesystem::path& path,
                      ReadingContext& context);

} // namespace kavetra
