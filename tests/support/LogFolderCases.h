#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavetra::test {

// A fresh folder under the system's temporary directory, removed with everything in it.
class LogTempFolder {
public:
    LogTempFolder() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("kavetra-" + std::string(info != nullptr ? info->name() : "test") + "-" +
                  std::to_string(::getpid()) + "-" +
                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(m_path);
    }
    ~LogTempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(m_path / "log", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    LogTempFolder(const LogTempFolder&) = delete;
    LogTempFolder& operator=(const LogTempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A log folder that fails in one of the ways users meet, and how it is mended. The folder is
// `<root>/log`; `logName` is the daily log the beacons go to.
struct BrokenLogFolder {
    const char* name;
    // The system's words for the failure.
    const char* reason;
    std::function<void(const std::filesystem::path& root, const std::string& logName)> breakIt;
    std::function<void(const std::filesystem::path& root, const std::string& logName)> mend;
};

inline std::vector<BrokenLogFolder> brokenLogFolders() {
    namespace fs = std::filesystem;
    std::vector<BrokenLogFolder> cases = {
        {"missing", "No such file or directory", [](const fs::path&, const std::string&) {},
         [](const fs::path& root, const std::string&) { fs::create_directories(root / "log"); }},
        {"a regular file", "Not a directory",
         [](const fs::path& root, const std::string&) { std::ofstream(root / "log") << "x"; },
         [](const fs::path& root, const std::string&) {
             fs::remove(root / "log");
             fs::create_directories(root / "log");
         }},
        // A full disk: the day's log leads to a device that takes nothing.
        {"full", "No space left on device",
         [](const fs::path& root, const std::string& logName) {
             fs::create_directories(root / "log");
             fs::create_symlink("/dev/full", root / "log" / logName);
         },
         [](const fs::path& root, const std::string& logName) {
             fs::remove(root / "log" / logName);
         }},
    };
    // Permissions bind everyone but root.
    if (::geteuid() != 0) {
        cases.push_back({"read-only", "Permission denied",
                         [](const fs::path& root, const std::string&) {
                             fs::create_directories(root / "log");
                             fs::permissions(root / "log",
                                             fs::perms::owner_read | fs::perms::owner_exec);
                         },
                         [](const fs::path& root, const std::string&) {
                             fs::permissions(root / "log", fs::perms::owner_all);
                         }});
    }
    return cases;
}

} // namespace kavetra::test
