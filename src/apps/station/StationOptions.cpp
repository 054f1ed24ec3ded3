/*
 * Reads the station's command line in two passes. CLI11, through readCommandLine, sorts the words
 * into a CommandLine: the options go into its StationOptions, and --days is kept as the raw text.
 * checkedWords then checks what the words mean and how they combine, and returns the first problem
 * as a message. parseStationOptions turns CLI11's own value mismatches into "takes no value" or
 * "needs a value". It runs checkedWords only when readCommandLine reports the words as read. The
 * help text comes from a fresh CommandLine: the hand-written usage lines, CLI11's option table and
 * the footer about forwarding settings.
 */
#include "apps/station/StationOptions.h"

#include "core/commandline/CommandLineRead.h"
#include "core/config/KissSource.h"
#include "core/config/ListenAddress.h"
#include "kavetra/Version.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <memory>
#include <string_view>

namespace kavetra {

namespace {

// The whole usage block. make_usage hands it to CLI11 unchanged, so the three ways of calling the
// program (a station, --status, --passes) appear as written, with their LF line ends.
constexpr const char* usageLines =
    "Usage: kavetra-station [--config PATH] [--log-path DIR] [--state-dir DIR]\n"
    "                       [--http-listen ADDRESS:PORT] [--kiss-source SOURCE]...\n"
    "                       [--quiet]\n"
    "       kavetra-station --status [--config PATH] [--state-dir DIR]\n"
    "       kavetra-station --passes [--days N] [--json] [--config PATH]\n"
    "\n"
    "Receives KAVETRA beacons from a KISS TCP server (TCP_SERVER and TCP_PORT of\n"
    "conf.ini) without a window, and writes every beacon to the daily KISS log\n"
    "yyyy-MM-dd_kavetra.kss (with JSON_LOG=YES also yyyy-MM-dd_kavetra.jsonl). A lost\n"
    "connection is tried again for ever: TCP_RECONNECT seconds first (default 5),\n"
    "doubling up to 1 minute. More receivers: KISS_SOURCE lines in conf.ini\n"
    "(tcp://HOST:PORT or serial:///dev/DEVICE?baud=N, then name=NAME); a beacon heard\n"
    "by several within DUPLICATE_WINDOW seconds (default 30) is logged once.\n";

// Set with app.footer below the option table. It lists conf.ini settings rather than options, so
// CLI11 has no entries of its own for them.
constexpr const char* footer =
    "Forwarding (conf.ini; each beacon once, through a queue in the state folder):\n"
    "  SIDS_URL        the SatNOGS DB telemetry API, e.g.\n"
    "                  https://db.satnogs.org/api/telemetry/\n"
    "  CALLSIGN        the station's callsign (SatNOGS source, InfluxDB station tag)\n"
    "  LATITUDE        decimal degrees, north positive\n"
    "  LONGITUDE       decimal degrees, east positive\n"
    "  NORAD_ID        the satellite's catalogue number (default 99871)\n"
    "  INFLUX_URL      the InfluxDB 1.x write address with its database,\n"
    "                  e.g. http://localhost:8086/write?db=kavetra\n"
    "  INFLUX_TOKEN    sent as \"Authorization: Token ...\"\n"
    "  TLS_CA_FILE     one more certificate authority (PEM) for https:// and mqtts://\n"
    "  MQTT_URL        an MQTT broker, mqtt://host[:1883] or mqtts://host[:8883]\n"
    "  MQTT_USER       the broker's user (or user:password@ in MQTT_URL)\n"
    "  MQTT_PASSWORD   the broker's password, never shown\n"
    "  MQTT_TOPIC      the topic prefix (default kavetra/CALLSIGN)\n"
    "  MQTT_HOMEASSISTANT\n"
    "                  YES: Home Assistant discovery messages, under\n"
    "                  MQTT_HOMEASSISTANT_PREFIX (default homeassistant)\n"
    "\n"
    "SIGTERM and SIGINT end the station; SIGHUP reopens the log files.";

// The station's two ways of being called do not fit CLI11's one "[OPTIONS]" line: the usage
// lines are ours, the option table is CLI11's.
class StationFormatter : public CLI::Formatter {
public:
    // Ignores the app and the name CLI11 passes in, so the usage is the same fixed text however
    // the help is reached.
    std::string make_usage(const CLI::App*, std::string) const override { return usageLines; }
};

// The command line as CLI11 reads it; what the words mean is checked afterwards, so that the
// messages name the option and the value as the user typed them.
struct CommandLine {
    // An empty description and "kavetra-station" as the program name shown by CLI11.
    CLI::App app{"", "kavetra-station"};
    StationOptions options;
    // Kept as text rather than a number, so that checkedWords can reject "3x" or "40" with its own
    // message quoting the word. options.days gets the number only after that check.
    std::optional<std::string> days;

    CommandLine() {
        // Shared with the app, which keeps its own reference to the formatter.
        auto formatter = std::make_shared<StationFormatter>();
        // Names in a narrow column, so that the descriptions fit in 80 columns.
        formatter->column_width(19);
        app.formatter(formatter);
        app.footer(footer);
        // With TakeLast, a repeated option such as "--config a --config b" keeps b instead of
        // being an error.
        const auto last = CLI::MultiOptionPolicy::TakeLast;
        // Binds an optional string: it stays empty when the option is absent. "--config=" arrives
        // as an empty string, which checkedWords refuses.
        const auto value = [&](const char* name, std::optional<std::string>& target,
                               const char* typeName, const char* text) {
            app.add_option(name, target, text)->type_name(typeName)->multi_option_policy(last);
        };
        // The texts are broken by hand at 80 columns; CLI11 indents each continuation line.
        value("--config", options.configPath, "PATH",
              "read this conf.ini instead of the usual places");
        value("--log-path", options.logPath, "DIR",
              "folder of the daily logs (before LOG_PATH; default\n"
              "$XDG_STATE_HOME/kavetra, that is ~/.local/state/kavetra)");
        value("--state-dir", options.stateDir, "DIR",
              "folder of the station's own state (default as the log folder's\n"
              "default)");
        value("--http-listen", options.httpListen, "ADDRESS:PORT",
              "serve the status page, /metrics and /healthz there (before\n"
              "HTTP_LISTEN; 0.0.0.0:8734 or [::]:8734 opens it to the LAN)");
        // expected(1) makes each --kiss-source take exactly one word. TakeAll keeps every
        // occurrence in the order typed, and that order becomes the source numbers.
        app.add_option("--kiss-source", options.kissSources,
                       "receive from this source instead of conf.ini's (repeat it for\n"
                       "several): 'tcp://HOST:PORT name=NAME' or\n"
                       "'serial:///dev/DEVICE?baud=9600 name=NAME'")
            ->type_name("SOURCE")
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        // disable_flag_override makes "--quiet=no" an error rather than a way to set the flag. The
        // same holds for each flag below.
        app.add_flag("--quiet", options.quiet, "no message line per beacon")
            ->disable_flag_override();
        app.add_flag("--status", options.status,
                     "tell whether a station runs, its last beacon, today's count and\n"
                     "the forwarding queues; exit 0 when one runs, 3 when none")
            ->disable_flag_override();
        app.add_flag("--passes", options.passes,
                     "print the coming passes over the station (TLE_FILE, NORAD_ID,\n"
                     "LATITUDE, LONGITUDE, ALTITUDE, MIN_ELEVATION)")
            ->disable_flag_override();
        // Stored as text; the range 1 to 30 is checked in checkedWords.
        value("--days", days, "N", "with --passes: the passes of N days (1 to 30, default 2)");
        app.add_flag("--json", options.json, "with --passes: as JSON, the form of /api/passes")
            ->disable_flag_override();
        app.set_help_flag("-h,--help", "show this help")->disable_flag_override();
        app.set_version_flag("-v,--version", std::string("kavetra-station ") + KAVETRA_VERSION,
                             "show the version")
            ->disable_flag_override();
        // Words that are no option of ours are told about by name (below).
        app.allow_extras();
    }
};

// What the words mean, once CLI11 has sorted them; empty when they make sense.
std::string checkedWords(const CLI::App& app, StationOptions& options,
                         const std::optional<std::string>& days) {
    // Returns on the first leftover word, so only that one is reported. "-x" is called an unknown
    // option; "foo" is called an unexpected argument.
    for (const std::string& word : app.remaining()) {
        if (word.starts_with("-")) {
            return "unknown option '" + word + "'";
        }
        return "unexpected argument '" + word + "'";
    }
    using Named = std::pair<const char*, const std::optional<std::string>*>;
    // The four path-like options and --days, each paired with its name for the message. An option
    // given with an empty value is refused here, before any meaning is checked.
    for (const auto& [name, value] :
         {Named{"--config", &options.configPath}, Named{"--log-path", &options.logPath},
          Named{"--state-dir", &options.stateDir}, Named{"--http-listen", &options.httpListen},
          Named{"--days", &days}}) {
        if (*value && (*value)->empty()) {
            return "option '" + std::string(name) + "' needs a value";
        }
    }
    // The address is only parsed here to validate it; the text stays in options.httpListen for the
    // station to parse again.
    if (options.httpListen && !parseListenAddress(*options.httpListen)) {
        return "--http-listen needs ADDRESS:PORT (127.0.0.1:8734, [::]:8734), not '" +
               *options.httpListen + "'";
    }
    // Each source must parse as KISS_SOURCE does. The parser's own error follows the quoted
    // source.
    for (const std::string& source : options.kissSources) {
        if (const KissSourceRead read = parseKissSource(source); !read.error.empty()) {
            return "--kiss-source '" + source + "': " + read.error;
        }
    }
    // --status may not be combined with options that only a running station uses. Its clashes with
    // --passes, --days and --json are caught by the two checks below.
    if (options.status &&
        (options.logPath || options.quiet || options.httpListen || !options.kissSources.empty())) {
        return "--status takes only --config and --state-dir";
    }
    if (days) {
        int count = 0;
        const char* end = days->data() + days->size();
        // from_chars accepts only plain decimal digits with an optional leading minus. "2.5" stops
        // at '.', so next != end and it is refused. "+3" is an error. "-1" and "031" (read as 31)
        // fail the range check.
        const auto [next, error] = std::from_chars(days->data(), end, count);
        if (error != std::errc() || next != end || count < 1 || count > 30) {
            return "--days needs a whole number of days from 1 to 30, not '" + *days + "'";
        }
        // Set only when the text passed the check above; otherwise the default of 2 days stays.
        options.days = count;
    }
    // Comes after the number check, so "--days x" without --passes reports the bad number first.
    if ((days || options.json) && !options.passes) {
        return "--days and --json go with --passes";
    }
    // --passes prints and exits, so any option that only matters to a running station or to
    // --status is refused with it.
    if (options.passes &&
        (options.status || options.logPath || options.quiet || options.httpListen ||
         options.stateDir || !options.kissSources.empty())) {
        return "--passes takes only --config, --days and --json";
    }
    return {};
}

} // namespace

// CommandLine owns both the CLI11 app and the options it fills, so options is a reference into
// line. It is copied out when returned.
StationOptions parseStationOptions(const std::vector<std::string>& arguments) {
    CommandLine line;
    StationOptions& options = line.options;
    const CommandLineRead read = readCommandLine(line.app, arguments);
    options.help = read.help;
    options.version = read.version;
    // A mismatch takes precedence over CLI11's error text. Example: "--quiet=1" gives "option
    // '--quiet' takes no value", and "--days" at the end gives "option '--days' needs a value".
    options.error = read.mismatchedOption.empty()
                        ? read.error
                        : "option '" + read.mismatchedOption + "' " +
                              (read.flagGivenValue ? "takes no value" : "needs a value");
    // When the words were not read, only the error and the help and version flags are trustworthy,
    // so checkedWords is skipped.
    if (!read.read()) {
        return options;
    }
    // Replaces the error set above. On this path it is empty, or checkedWords' first problem.
    options.error = checkedWords(line.app, options, line.days);
    return options;
}

// A new CommandLine gives the same formatter, options and footer that parsing uses, so the help
// cannot drift from what is accepted.
std::string stationUsageText() {
    return CommandLine().app.help();
}

// The same text as the version flag's, ended with a newline for printing.
std::string stationVersionText() {
    return std::string("kavetra-station ") + KAVETRA_VERSION + "\n";
}

} // namespace kavetra
