#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavetra {

// The About window's version line, as the station's users have always read it; --version
// gives the build's version, the same for every program of the project.
inline constexpr const char* programVersion = "2.8";
inline constexpr const char* releaseDate = "17 Dec 2020";

struct StartupOptions {
    bool help = false;
    bool version = false;
    // --config PATH: the configuration file to read instead of the usual places.
    std::optional<std::string> configPath;
    // --load FILE...: files read at start-up as the File commands read them.
    std::vector<std::string> loadFiles;
    // --snapshot PNG: a picture of the window after start-up, then the program ends.
    std::optional<std::string> snapshotPath;
    // --chart CHANNEL: the channel (0 to 34) charted after the files are loaded.
    std::optional<int> chartChannel;
    // --time-axis: the chart places the records by their receive times.
    bool timeAxis = false;
    // Why the command line could not be read; empty when it could.
    std::string error;
};

// Reads the program's arguments (without the program name) with CLI11, as the other programs
// read theirs. Options that Qt itself takes (-platform, -style, ...) are taken out by Qt first.
StartupOptions parseStartupOptions(const std::vector<std::string>& arguments);

// --help: CLI11's page, in the layout of the other programs.
std::string usageText();
// "kavetra <version>" and a line end.
std::string versionText();

} // namespace kavetra
