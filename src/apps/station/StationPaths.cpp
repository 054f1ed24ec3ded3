/*
 * Works out where a station keeps its logs and state. currentStationEnvironment takes a snapshot
 * of three environment variables, so the other functions depend only on their arguments and can be
 * given made-up environments. The order is always: an option, then a conf.ini setting where there
 * is one, then the default folder. The default is systemd's, then XDG's, then the home folder.
 * makeFolder creates the chosen folder and turns failures into text.
 */
#include "apps/station/StationPaths.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace kavetra {

StationEnvironment currentStationEnvironment() {
    // getenv's pointers are kept, not copied; a null pointer means the variable is unset.
    return {std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME")};
}

std::filesystem::path defaultStationFolder(const StationEnvironment& environment) {
    // Example: STATE_DIRECTORY="/var/lib/kavetra:/var/lib/other" gives /var/lib/kavetra. Without a
    // colon, find returns npos and substr takes the whole value.
    if (environment.stateDirectory != nullptr && *environment.stateDirectory != '\0') {
        // systemd separates several state directories with colons.
        const std::string_view all = environment.stateDirectory;
        return std::filesystem::path(std::string(all.substr(0, all.find(':'))));
    }
    // A relative XDG_STATE_HOME is skipped entirely and the home folder is used.
    if (environment.xdgStateHome != nullptr &&
        std::filesystem::path(environment.xdgStateHome).is_absolute()) {
        return std::filesystem::path(environment.xdgStateHome) / "kavetra";
    }
    if (environment.home != nullptr && *environment.home != '\0') {
        return std::filesystem::path(environment.home) / ".local" / "state" / "kavetra";
    }
    // An empty path means no default could be found. makeFolder turns it into its "no HOME"
    // message.
    return {};
}

std::filesystem::path stationLogFolder(const std::optional<std::string>& logPathOption,
                                       const std::optional<std::string>& logPathSetting,
                                       const StationEnvironment& environment) {
    if (logPathOption) {
        return *logPathOption;
    }
    if (logPathSetting) {
        return *logPathSetting;
    }
    return defaultStationFolder(environment);
}

std::filesystem::path stationStateFolder(const std::optional<std::string>& stateDirOption,
                                         const StationEnvironment& environment) {
    return stateDirOption ? std::filesystem::path(*stateDirOption)
                          : defaultStationFolder(environment);
}

std::vector<std::filesystem::path>
statusStateFolders(const std::optional<std::string>& stateDirOption,
                   const StationEnvironment& environment) {
    // An explicit --state-dir is the only folder looked in, even if it holds no station.
    if (stateDirOption) {
        return {std::filesystem::path(*stateDirOption)};
    }
    std::vector<std::filesystem::path> folders;
    if (const std::filesystem::path own = defaultStationFolder(environment); !own.empty()) {
        folders.push_back(own);
    }
    // Skips the service's folder when the default already is that folder (under the service,
    // STATE_DIRECTORY), so it is not looked in twice.
    if (folders.empty() || folders.front() != serviceStateFolder) {
        folders.emplace_back(serviceStateFolder);
    }
    return folders;
}

std::string makeFolder(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return "no folder given and no HOME to put one in";
    }
    std::error_code error;
    // The error form does not throw. An already existing folder is not an error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return error.message();
    }
    // Success from create_directories does not prove the path is a folder, so this checks it. A
    // path that exists as something else is reported with ENOTDIR's text.
    if (!std::filesystem::is_directory(folder, error)) {
        return std::make_error_code(std::errc::not_a_directory).message();
    }
    return {};
}

} // namespace kavetra
