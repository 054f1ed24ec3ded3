#pragma once

#include <filesystem>
#include <string>

namespace kavetra {

// The system's words for an errno value ("No such file or directory"), safe to call from any
// thread. Every message of the core that reports a failed system call uses these words.
std::string systemErrorText(int error);

// "<path>: <the system's words>", the shape of every file failure the core reports.
std::string fileErrorText(const std::filesystem::path& path, int error);

} // namespace kavetra
