#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// The whole content of a file, one char per byte; no value when it cannot be opened or read.
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

// Writes the file with the given bytes in place (created, or emptied first): 0, or the errno of
// the step that failed. A file that must never be seen half-written is replaced with
// replaceFile (AtomicFile.h) instead.
int writeFileBytes(const std::filesystem::path& path, std::string_view bytes);

} // namespace kavetra
