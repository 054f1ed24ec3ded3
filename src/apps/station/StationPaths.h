#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kavetra {

// What the environment says about where a station keeps its files.
struct StationEnvironment {
    // $STATE_DIRECTORY, set by systemd for a unit with StateDirectory=.
    const char* stateDirectory = nullptr;
    const char* xdgStateHome = nullptr;
    const char* home = nullptr;
};

StationEnvironment currentStationEnvironment();

// The station's default folder: systemd's state directory (its first entry), else
// $XDG_STATE_HOME/kavetra (an absolute one only, as the base directory rules say), else
// ~/.local/state/kavetra. Empty when there is no home either.
std::filesystem::path defaultStationFolder(const StationEnvironment& environment);

// The log folder: --log-path, else LOG_PATH, else the default folder. Never the program's
// folder, which an installed program cannot write to.
std::filesystem::path stationLogFolder(const std::optional<std::string>& logPathOption,
                                       const std::optional<std::string>& logPathSetting,
                                       const StationEnvironment& environment);

// The state folder: --state-dir, else the default folder.
std::filesystem::path stationStateFolder(const std::optional<std::string>& stateDirOption,
                                         const StationEnvironment& environment);

// Creates `folder` and its parents; an empty text when it exists or was made, otherwise the
// system's reason.
std::string makeFolder(const std::filesystem::path& folder);

} // namespace kavetra
