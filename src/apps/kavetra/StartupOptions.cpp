#include "apps/kavetra/StartupOptions.h"

#include "kavetra/Version.h"

#include <charconv>

namespace kavetra {

StartupOptions parseStartupOptions(const std::vector<std::string>& arguments) {
    StartupOptions options;
    auto value = [&](size_t& i, const std::string& name) -> std::optional<std::string> {
        if (i + 1 >= arguments.size()) {
            options.error = name + " needs a value";
            return std::nullopt;
        }
        return arguments[++i];
    };
    bool loading = false;
    for (size_t i = 0; i < arguments.size() && options.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "-v" || argument == "--version") {
            options.version = true;
        } else if (argument == "--config") {
            options.configPath = value(i, argument);
            loading = false;
        } else if (argument == "--snapshot") {
            options.snapshotPath = value(i, argument);
            loading = false;
        } else if (argument == "--chart") {
            if (const std::optional<std::string> text = value(i, argument)) {
                int channel = -1;
                const auto [end, error] =
                    std::from_chars(text->data(), text->data() + text->size(), channel);
                if (error != std::errc() || end != text->data() + text->size() || channel < 0 ||
                    channel > 34) {
                    options.error = "--chart needs a channel from 0 to 34, not " + *text;
                } else {
                    options.chartChannel = channel;
                }
            }
            loading = false;
        } else if (argument == "--time-axis") {
            options.timeAxis = true;
            loading = false;
        } else if (argument == "--load") {
            loading = true;
        } else if (loading && !argument.starts_with("-")) {
            options.loadFiles.push_back(argument);
        } else if (argument.starts_with("-")) {
            options.error = "unknown option " + argument;
        } else {
            options.error = "unexpected argument " + argument + " (files follow --load)";
        }
    }
    if (options.error.empty() && loading && options.loadFiles.empty()) {
        options.error = "--load needs at least one file";
    }
    return options;
}

std::string usageText() {
    return "Usage: kavetra [--config PATH] [--load FILE...] [--chart CHANNEL] [--time-axis]\n"
           "               [--snapshot PNG]\n"
           "\n"
           "The KAVETRA Telemetry Decoder window.\n"
           "\n"
           "  --config PATH    read the settings from PATH instead of conf.ini in the\n"
           "                   program's folder or ~/.config/kavetra/conf.ini\n"
           "  --load FILE...   read files at start-up as the File commands do: .kss as\n"
           "                   KISS logs, .csv as SatNOGS exports, .txt as text dumps\n"
           "  --chart CHANNEL  chart channel 0 to 34 after loading (8: battery voltage)\n"
           "  --time-axis      place the chart's records by their receive times\n"
           "  --snapshot PNG   save a picture of the window after start-up and end\n"
           "  -h, --help       show this text and end\n"
           "  -v, --version    show the version and end\n";
}

std::string versionText() {
    return std::string("kavetra ") + KAVETRA_VERSION + "\n";
}

} // namespace kavetra
