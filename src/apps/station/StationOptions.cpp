#include "apps/station/StationOptions.h"

#include "core/config/ListenAddress.h"
#include "kavetra/Version.h"

#include <string_view>

namespace kavetra {

StationOptions parseStationOptions(const std::vector<std::string>& arguments) {
    StationOptions options;
    const auto fail = [&options](std::string text) {
        options.error = std::move(text);
        return options;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::optional<std::string> attached;
        if (const size_t equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            attached = std::string(argument.substr(equals + 1));
            argument = argument.substr(0, equals);
        }
        const auto flag = [&](bool& target) {
            if (attached) {
                return false;
            }
            target = true;
            return true;
        };
        if (argument == "-h" || argument == "--help") {
            if (!flag(options.help)) {
                return fail("option '--help' takes no value");
            }
        } else if (argument == "-v" || argument == "--version") {
            if (!flag(options.version)) {
                return fail("option '--version' takes no value");
            }
        } else if (argument == "--status" || argument == "--quiet") {
            if (!flag(argument == "--status" ? options.status : options.quiet)) {
                return fail("option '" + std::string(argument) + "' takes no value");
            }
        } else if (argument == "--config" || argument == "--log-path" ||
                   argument == "--state-dir" || argument == "--http-listen") {
            std::optional<std::string>& target = argument == "--config"        ? options.configPath
                                                 : argument == "--log-path"    ? options.logPath
                                                 : argument == "--http-listen" ? options.httpListen
                                                                               : options.stateDir;
            if (!attached) {
                if (i + 1 >= arguments.size()) {
                    return fail("option '" + std::string(argument) + "' needs a value");
                }
                attached = arguments[++i];
            }
            if (attached->empty()) {
                return fail("option '" + std::string(argument) + "' needs a value");
            }
            target = *attached;
        } else if (argument.starts_with("-")) {
            return fail("unknown option '" + arguments[i] + "'");
        } else {
            return fail("unexpected argument '" + arguments[i] + "'");
        }
    }
    if (options.httpListen && !parseListenAddress(*options.httpListen)) {
        return fail("--http-listen needs ADDRESS:PORT (127.0.0.1:8088, [::]:8088), not '" +
                    *options.httpListen + "'");
    }
    if (options.status && (options.logPath || options.quiet || options.httpListen)) {
        return fail("--status takes only --config and --state-dir");
    }
    return options;
}

std::string stationUsageText() {
    return "Usage: kavetra-station [--config PATH] [--log-path DIR] [--state-dir DIR]\n"
           "                       [--http-listen ADDRESS:PORT] [--quiet]\n"
           "       kavetra-station --status [--config PATH] [--state-dir DIR]\n"
           "\n"
           "Receives KAVETRA beacons from a KISS TCP server (TCP_SERVER and TCP_PORT of\n"
           "conf.ini) without a window, and writes every beacon to the daily KISS log\n"
           "yyyy-MM-dd_kavetra.kss (with JSON_LOG=YES also yyyy-MM-dd_kavetra.jsonl). A lost\n"
           "connection is tried again for ever: TCP_RECONNECT seconds first (default 5),\n"
           "doubling up to 5 minutes.\n"
           "\n"
           "  --config PATH    read this conf.ini instead of the usual places\n"
           "  --log-path DIR   folder of the daily logs (before LOG_PATH; default\n"
           "                   $XDG_STATE_HOME/kavetra, that is ~/.local/state/kavetra)\n"
           "  --state-dir DIR  folder of the station's own state (default as the log folder's\n"
           "                   default)\n"
           "  --http-listen ADDRESS:PORT\n"
           "                   serve the status page, /metrics and /healthz there (before\n"
           "                   HTTP_LISTEN; 0.0.0.0:8088 or [::]:8088 opens it to the LAN)\n"
           "  --quiet          no message line per beacon\n"
           "  --status         tell whether a station runs, its last beacon, today's count and\n"
           "                   the forwarding queues; exit 0 when one runs, 3 when none\n"
           "  -h, --help       show this help\n"
           "  -v, --version    show the version\n"
           "\n"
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
           "  TLS_CA_FILE     one more certificate authority (PEM) for https:// addresses\n"
           "\n"
           "SIGTERM and SIGINT end the station; SIGHUP reopens the log files.\n";
}

std::string stationVersionText() {
    return std::string("kavetra-station ") + KAVETRA_VERSION + "\n";
}

} // namespace kavetra
