#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Where the installed service keeps its state (the unit's --state-dir).
inline constexpr const char* serviceStateFolder = "/var/lib/kavetra";

// The folders --status looks in: --state-dir alone when given; else the default folder (when
// there is one) and the installed service's, so that root and the members of the group find
// the service without naming its folder.
std::vector<std::filesystem::path>
statusStateFolders(const std::optional<std::string>& stateDirOption,
                   const StationEnvironment& environment);

// Creates `folder` and its parents; an empty text when it exists or was made, otherwise the
// system's reason.
std::string makeFolder(const std::filesystem::path& folder);

} // namespace kavetra
