#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace kavetra::orbit::test {

// The folder of the orbit tests' scripts.
inline std::string scriptFolder() {
    return std::string(KAVETRA_TEST_DATA) + "/../core/orbit";
}

// What a command prints on its standard output, and whether it exited with 0.
struct CommandOutput {
    std::string text;
    bool ok = false;
};

inline CommandOutput runCommand(const std::string& command) {
    CommandOutput output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 65536> buffer{};
    std::size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.text.append(buffer.data(), got);
    }
    output.ok = pclose(pipe) == 0;
    return output;
}

// Whether Debian's Python has a module (the oracles are python3-sgp4 and python3-skyfield).
inline bool pythonHas(const std::string& module) {
    return runCommand("/usr/bin/python3 -c 'import " + module + "' 2>/dev/null").ok;
}

// A line with its checksum put right: the digits of columns 1 to 68, a minus counting one.
inline std::string withChecksum(std::string line) {
    line.resize(69, ' ');
    int sum = 0;
    for (std::size_t i = 0; i < 68; ++i) {
        if (line[i] >= '0' && line[i] <= '9') {
            sum += line[i] - '0';
        } else if (line[i] == '-') {
            sum += 1;
        }
    }
    line[68] = static_cast<char>('0' + sum % 10);
    return line;
}

} // namespace kavetra::orbit::test
