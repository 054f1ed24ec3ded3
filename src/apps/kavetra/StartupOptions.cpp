/*
 * Reads kavetra's command line in two steps. CommandLine binds a CLI11 app to plain fields,
 * readCommandLine parses it, and checkedWords then judges leftover words and the chart channel, so
 * messages quote what was typed. parseStartupOptions copies into StartupOptions only the options
 * actually given. usageText builds its page from the same definitions that parsing uses.
 */
#include "apps/kavetra/StartupOptions.h"

#include "core/commandline/CommandLineRead.h"
#include "kavetra/Version.h"

#include <CLI/CLI.hpp>

#include <charconv>

namespace kavetra {

namespace {

constexpr const char* programName = "kavetra";

// The command line as CLI11 reads it; what the words mean is checked afterwards, so that the
// messages name the option and the value as the user typed them.
struct CommandLine {
    CLI::App app{"The KAVETRA Telemetry Decoder window. Qt's own options (-platform, -style, "
                 "...) are taken too.",
                 programName};
    std::string config;
    std::vector<std::string> load;
    std::string chart;
    std::string snapshot;
    bool timeAxis = false;

    CommandLine() {
        // versionText ends in "\n"; dropping its last character gives CLI11 the same line without
        // the line end, e.g. "kavetra X\n" becomes "kavetra X".
        app.set_version_flag("-v,--version", versionText().substr(0, versionText().size() - 1));
        // A repeated option keeps its last value: "--chart 3 --chart 8" charts channel 8.
        const auto last = CLI::MultiOptionPolicy::TakeLast;
        app.add_option("--config", config,
                       "Read the settings from PATH instead of conf.ini in the program's folder "
                       "or ~/.config/kavetra/conf.ini")
            ->type_name("PATH")
            ->multi_option_policy(last);
        app.add_option("--load", load,
                       "Read files at start-up as the File commands do: .kss as KISS logs, .csv "
                       "as SatNOGS exports, .txt as text dumps")
            ->type_name("FILE")
            ->expected(0, -1);
        // Kept as text so that checkedWords can quote a bad value exactly as it was typed.
        app.add_option("--chart", chart, "Chart channel 0 to 34 after loading (8: battery voltage)")
            ->type_name("CHANNEL")
            ->multi_option_policy(last);
        app.add_flag("--time-axis", timeAxis, "Place the chart's records by their receive times");
        app.add_option("--snapshot", snapshot,
                       "Save a picture of the window after start-up and end")
            ->type_name("PNG")
            ->multi_option_policy(last);
        // Words that are no option of ours are told about by name (below).
        app.allow_extras();
    }
};

// Returns the first problem found, or an empty string; as a side effect it sets chartChannel when
// the channel is valid.
std::string checkedWords(const CommandLine& line, StartupOptions& options) {
    for (const std::string& word : line.app.remaining()) {
        // A bare "--" separator is not a stray word.
        if (word == "--") {
            continue;
        }
        // Anything starting with "-" is an unknown option; any other leftover word is a stray
        // argument.
        if (word.starts_with("-")) {
            return "unknown option " + word;
        }
        return "unexpected argument " + word + " (files follow --load)";
    }
    // A bare "--load" arrives as one empty word, which parseStartupOptions erases, so it ends up
    // here.
    if (line.app.count("--load") > 0 && line.load.empty()) {
        return "--load needs at least one file";
    }
    if (line.app.count("--chart") > 0) {
        const std::string& text = line.chart;
        int channel = -1;
        // from_chars must consume the whole text: "8x" stops at "x", "" fails outright, and "-1"
        // parses but is out of range.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), channel);
        if (error != std::errc() || end != text.data() + text.size() || channel < 0 ||
            channel > 34) {
            return "--chart needs a channel from 0 to 34, not " + text;
        }
        options.chartChannel = channel;
    }
    return {};
}

} // namespace

StartupOptions parseStartupOptions(const std::vector<std::string>& arguments) {
    StartupOptions options;
    CommandLine line;
    const CommandLineRead read = readCommandLine(line.app, arguments);
    options.help = read.help;
    options.version = read.version;
    // A missing option value takes precedence over CLI11's general error text.
    options.error =
        read.mismatchedOption.empty() ? read.error : read.mismatchedOption + " needs a value";
    // When the read did not succeed, only help, version and error are set, and everything else
    // keeps its default.
    if (!read.read()) {
        return options;
    }
    // The count check leaves configPath empty unless --config was given, even if it was given an
    // empty value.
    if (line.app.count("--config") > 0) {
        options.configPath = line.config;
    }
    // A bare --load reads as one empty word.
    std::erase(line.load, std::string());
    options.loadFiles = line.load;
    if (line.app.count("--snapshot") > 0) {
        options.snapshotPath = line.snapshot;
    }
    options.timeAxis = line.timeAxis;
    // checkedWords' result replaces error; an empty string means the options can be used.
    options.error = checkedWords(line, options);
    return options;
}

std::string usageText() {
    // A fresh CommandLine, so the help lists exactly the options that parsing accepts.
    return CommandLine().app.help();
}

std::string versionText() {
    return std::string(programName) + " " + KAVETRA_VERSION + "\n";
}

} // namespace kavetra
