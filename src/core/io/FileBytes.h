#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavetra {

// The whole content of a file, one char per byte; no value when it cannot be opened or read.
std::optional<std::string> readFileBytes(const std::filesystem::path& path);

// Replaces the file with the given bytes. Returns an empty text on success, else why it failed.
std::string writeFileBytes(const std::filesystem::path& path, std::string_view bytes);

} // namespace kavetra
