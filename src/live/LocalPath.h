#pragma once

#include <QString>

#include <filesystem>
#include <string>

namespace kavetra {

// Paths as the file system spells them (the locale's encoding), for the core, and back as the
// user reads them, for the window and the messages.
std::string localPath(const QString& path);
std::filesystem::path localFsPath(const QString& path);
QString displayPath(const std::string& path);

} // namespace kavetra
