#pragma once

#include "core/io/FileDescriptor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace kavetra {

// The station's process id in <state>/kavetra-station.pid, under a lock that the system drops
// when the process ends in whatever way: a file left by a killed station holds no lock and so
// names no running station.
class PidFile {
public:
    static constexpr const char* fileName = "kavetra-station.pid";

    PidFile() = default;
    ~PidFile();
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

    // Takes the lock and writes this process's id. False with the reason in error(), and the
    // other station's id in otherStation() when one holds the lock.
    bool acquire(const std::filesystem::path& stateFolder);
    const std::string& error() const { return m_error; }
    std::optional<pid_t> otherStation() const { return m_other; }

    // Removes the file and drops the lock (also done when the object goes).
    void release();

    // The process that holds the lock of the file in `stateFolder`, if any. Takes no lock of
    // its own, so that asking never keeps a station from starting.
    static std::optional<pid_t> runningStation(const std::filesystem::path& stateFolder);

private:
    FileDescriptor m_file;
    std::filesystem::path m_path;
    std::string m_error;
    std::optional<pid_t> m_other;
};

} // namespace kavetra
