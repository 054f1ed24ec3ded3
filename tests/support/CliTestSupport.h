#pragma once

// Runs the real kavetra-decode in a shell, in a scratch folder, and captures what it leaves.

#include "core/io/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kavetra::test {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;

    std::string firstErrorLine() const { return err.substr(0, err.find('\n')); }
};

inline std::string shellQuoted(std::string_view text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') {
            result.append("'\\''");
        } else {
            result.push_back(c);
        }
    }
    result.push_back('\'');
    return result;
}

// How one run is started besides its arguments.
struct RunSetting {
    // Variables set for the program only.
    std::string environment = "LC_ALL=C";
    // Shell words before the program: "ulimit -f 1;", "cat x |".
    std::string prefix;
    // Where standard input comes from (a shell redirection); none when a prefix pipes into it.
    std::string input = "</dev/null";
    // Where standard output goes; captured when empty.
    std::string output;
    // Shell words run after the program, which still gives the exit status: "wait".
    std::string suffix;
};

class CliFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        m_root = std::filesystem::temp_directory_path() /
                 ("kavetra-cli-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(m_root);
        m_folder = m_root / "work";
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // A file in the working folder; name may hold subfolders.
    std::string file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = m_folder / name;
        std::filesystem::create_directories(path.parent_path());
        EXPECT_EQ(writeFileBytes(path, bytes), 0);
        return path.string();
    }
    std::string path(const std::string& name) const { return (m_folder / name).string(); }
    std::string read(const std::string& name) const {
        return readFileBytes(m_folder / name).value_or("<missing>");
    }

    // Runs kavetra-decode in the working folder, so arguments may be relative to it.
    Outcome run(const std::vector<std::string>& arguments, const RunSetting& setting = {}) {
        const std::filesystem::path out = m_root / "stdout";
        const std::filesystem::path err = m_root / "stderr";
        // GCC 12 warns falsely about `" " + string`, so the command is built by appends.
        std::string command = "cd ";
        command.append(shellQuoted(m_folder.string())).append(" || exit 125; ");
        command.append(setting.prefix).append(" ");
        command.append(setting.environment).append(" ");
        command.append(shellQuoted(KAVETRA_DECODE_PATH));
        for (const std::string& argument : arguments) {
            command.append(" ").append(shellQuoted(argument));
        }
        if (setting.output.empty()) {
            command.append(" >").append(shellQuoted(out.string()));
        } else {
            command.append(" ").append(setting.output);
        }
        command.append(" 2>").append(shellQuoted(err.string()));
        command.append(" ").append(setting.input);
        if (!setting.suffix.empty()) {
            command.append("; status=$?; ").append(setting.suffix).append("; exit $status");
        }
        const int status = std::system(command.c_str());
        Outcome result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFileBytes(out).value_or("");
        result.err = readFileBytes(err).value_or("");
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return result;
    }

    // Every entry of the working folder, folders with a trailing "/", temporary files too.
    std::set<std::string> filesLeft() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder)) {
            std::string name = entry.path().lexically_relative(m_folder).string();
            if (entry.is_directory() && !entry.is_symlink()) {
                name.push_back('/');
            }
            names.insert(name);
        }
        return names;
    }

    std::filesystem::path m_root;
    std::filesystem::path m_folder;
};

inline long lineCount(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

} // namespace kavetra::test
