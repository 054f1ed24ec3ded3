#pragma once

#include "core/io/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace kavetra::test {

// A hand-checked expected file under tests/data/export, byte for byte (CR LF kept).
inline std::string exportFixture(const std::string& name) {
    const auto bytes = readFileBytes(std::filesystem::path(KAVETRA_TEST_DATA) / "export" / name);
    EXPECT_TRUE(bytes.has_value()) << "missing fixture " << name;
    return bytes.value_or(std::string());
}

// An empty folder of its own for one test, removed afterwards. The random part keeps test
// runs of several build trees apart.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("kavetra-export-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace kavetra::test
