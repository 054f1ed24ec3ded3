#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// The whole content of a file, one char per byte; no value when it cannot be opened or read.
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

// Writes the file with the given bytes in place (created, or emptied first). Returns an empty
// text on success, else why it failed in the system's words. A file that must never be seen
// half-written is replaced with replaceFile (AtomicFile.h) instead.
std::string writeFileBytes(const std::filesystem::path& path, std::string_view bytes);

} // namespace kavetra
