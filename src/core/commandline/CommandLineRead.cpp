#include "core/commandline/CommandLineRead.h"

#include <CLI/CLI.hpp>

namespace kavetra {

namespace {

// "--config" of CLI11's "--config: 1 required PATH missing"; a flag given a value is named
// without its dashes ("quiet was given a disallowed flag override").
std::string optionOf(const CLI::ParseError& error) {
    const std::string text = error.what();
    std::string name = text.substr(0, text.find_first_of(": "));
    if (!name.starts_with("-")) {
        name.insert(0, "--");
    }
    return name;
}

} // namespace

CommandLineRead readCommandLine(CLI::App& app, const std::vector<std::string>& arguments) {
    CommandLineRead read;
    // CLI11 takes the words last first.
    std::vector<std::string> words(arguments.rbegin(), arguments.rend());
    try {
        app.parse(words);
    } catch (const CLI::CallForHelp&) {
        read.help = true;
    } catch (const CLI::CallForVersion&) {
        read.version = true;
    } catch (const CLI::ArgumentMismatch& e) {
        read.mismatchedOption = optionOf(e);
        read.flagGivenValue = std::string(e.what()).find("flag override") != std::string::npos;
    } catch (const CLI::ParseError& e) {
        read.error = e.what();
    }
    return read;
}

} // namespace kavetra
