#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kavetra {

// What reading a command line with CLI11 came to. CLI11 tells help, the version and usage errors
// by throwing; the programs want them as values, to answer in their own words.
struct CommandLineRead {
    bool help = false;
    bool version = false;
    // An option found without the value it needs, or a flag given one: its name with its
    // dashes ("--config"), and which of the two it was.
    std::string mismatchedOption;
    bool flagGivenValue = false;
    // Any other reason the words could not be read, in CLI11's words.
    std::string error;

    bool read() const { return !help && !version && mismatchedOption.empty() && error.empty(); }
};

// Reads the arguments (without the program name) into the options and flags of `app`.
CommandLineRead readCommandLine(CLI::App& app, const std::vector<std::string>& arguments);

} // namespace kavetra
