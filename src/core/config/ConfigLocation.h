#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kavetra {

// Where conf.ini is looked for, in order: the file named on the command line alone; otherwise
// conf.ini in the program's folder, then $XDG_CONFIG_HOME/kavetra/conf.ini (by default
// ~/.config/kavetra/conf.ini), so that an installed program can be configured too. The first
// that exists is read.
std::vector<std::filesystem::path>
configCandidates(const std::optional<std::filesystem::path>& named,
                 const std::filesystem::path& programFolder, const char* xdgConfigHome,
                 const char* home);

} // namespace kavetra

#include "core/config/ConfigFile.h"

namespace kavetra {

// Reads the first candidate that exists. A named file that is missing or unreadable gives the
// defaults with a problem text that says so; no file at any of the usual places gives the
// defaults silently (they are the normal case).
Configuration loadConfiguration(const std::vector<std::filesystem::path>& candidates);

} // namespace kavetra
