#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kavetra {

struct StationOptions {
    bool help = false;
    bool version = false;
    // --status: report on a running station instead of being one.
    bool status = false;
    // --quiet: no line per beacon.
    bool quiet = false;
    std::optional<std::string> configPath;
    // --log-path DIR: the folder of the daily logs, before LOG_PATH.
    std::optional<std::string> logPath;
    // --state-dir DIR: the station's own files (process id, status, forwarding queues).
    std::optional<std::string> stateDir;
    // --http-listen ADDRESS:PORT: the web server's address, before HTTP_LISTEN.
    std::optional<std::string> httpListen;
    // --kiss-source SOURCE (repeatable): the receivers of a trial, instead of conf.ini's (the
    // form of KISS_SOURCE).
    std::vector<std::string> kissSources;
    // --passes: print the coming passes (from conf.ini) instead of being a station; --days N
    // of them (default 2), --json in the form /api/passes answers.
    bool passes = false;
    int days = 2;
    bool json = false;
    // Why the command line could not be read; empty when it could.
    std::string error;
};

// Reads the arguments (without the program name). "--option VALUE" and "--option=VALUE" both
// work; --status takes only --config and --state-dir, --passes only --config, --days and
// --json.
StationOptions parseStationOptions(const std::vector<std::string>& arguments);

std::string stationUsageText();
std::string stationVersionText();

} // namespace kavetra
