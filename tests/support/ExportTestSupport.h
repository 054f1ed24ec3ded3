#pragma once

#include "core/io/FileBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kavetra::test {

// A hand-checked expected file under tests/data/export, byte for byte (CR LF kept).
inline std::string exportFixture(const std::string& name) {
    const auto bytes = readFileBytes(std::filesystem::path(KAVETRA_TEST_DATA) / "export" / name);
    EXPECT_TRUE(bytes.has_value()) << "missing fixture " << name;
    return bytes.value_or(std::string());
}

// An empty folder of its own for one test, removed afterwards.
using ScratchFolder = TempFolder;

} // namespace kavetra::test
