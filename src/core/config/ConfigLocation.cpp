#include "core/config/ConfigLocation.h"

#include "core/io/FileDescriptor.h"
#include "core/io/ReadWrite.h"
#include "core/io/SystemError.h"

#include <cerrno>
#include <fcntl.h>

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

Configuration loadConfiguration(const std::vector<std::filesystem::path>& candidates) {
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        // Only a single named file is reported missing; of the usual places any may be absent.
        if (candidates.size() > 1 && !std::filesystem::exists(candidate, error)) {
            continue;
        }
        auto unreadable = [&candidate](int reason) {
            Configuration defaults;
            defaults.unreadable = fileErrorText(candidate, reason);
            defaults.problems.push_back(defaults.unreadable + ", defaults used");
            return defaults;
        };
        if (std::filesystem::is_directory(candidate, error)) {
            return unreadable(EISDIR);
        }
        const auto [file, opened] = FileDescriptor::open(candidate, O_RDONLY);
        if (opened != 0) {
            return unreadable(opened);
        }
        std::string bytes;
        if (const IoResult read = readToEnd(file.get(), bytes); !read.ok()) {
            return unreadable(read.error);
        }
        Configuration configuration = parseConfiguration(bytes, candidate.string());
        configuration.file = candidate.string();
        return configuration;
    }
    // No conf.ini anywhere: the defaults are the normal case, nothing to say.
    return Configuration{};
}

} // namespace kavetra
