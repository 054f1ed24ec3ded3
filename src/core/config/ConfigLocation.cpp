#include "core/config/ConfigLocation.h"

namespace kavetra {

std::vector<std::filesystem::path>
configCandidates(const std::optional<std::filesystem::path>& named,
                 const std::filesystem::path& programFolder, const char* xdgConfigHome,
                 const char* home) {
    if (named) {
        return {*named};
    }
    std::vector<std::filesystem::path> candidates = {programFolder / "conf.ini"};
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    if (xdgConfigHome != nullptr && std::filesystem::path(xdgConfigHome).is_absolute()) {
        candidates.push_back(std::filesystem::path(xdgConfigHome) / "kavetra" / "conf.ini");
    } else if (home != nullptr && *home != '\0') {
        candidates.push_back(std::filesystem::path(home) / ".config" / "kavetra" / "conf.ini");
    }
    return candidates;
}

} // namespace kavetra

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kavetra {

Configuration loadConfiguration(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        // Only a single named file is reported missing; of the usual places any may be absent.
        if (candidates.size() > 1 && !std::filesystem::exists(candidate, error)) {
            continue;
        }
        auto unreadable = [&candidate](int reason) {
            Configuration defaults;
            defaults.unreadable = candidate.string() + ": " + std::strerror(reason);
            defaults.problems.push_back(defaults.unreadable + ", defaults used");
            return defaults;
        };
        if (std::filesystem::is_directory(candidate, error)) {
            return unreadable(EISDIR);
        }
        std::ifstream file(candidate, std::ios::binary);
        if (!file) {
            return unreadable(errno);
        }
        std::ostringstream bytes;
        bytes << file.rdbuf();
        Configuration configuration = parseConfiguration(bytes.str(), candidate.string());
        configuration.file = candidate.string();
        return configuration;
    }
    // No conf.ini anywhere: the defaults are the normal case, nothing to say.
    return Configuration{};
}

} // namespace kavetra
