#pragma once

#include "apps/decode/Messages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavetra::cli {

// The window of --dedupe without a value: ten minutes, longer than any pass.
inline constexpr long long defaultDedupeSeconds = 600;

// The satellite's catalogue number, the element set --tle picks without --norad.
inline constexpr std::uint32_t defaultNoradId = 99871;

// The command line as typed; DecodePlan checks what the words mean.
struct DecodeOptions {
    std::string format;
    std::string csvPath;
    // The CSV table has the receive time in a column "rx" after "time".
    bool rxColumn = false;
    std::string tlmPath;
    // As typed, so that a wrong one can be named in the message; empty when not given.
    std::string record;
    std::string jsonPath;
    std::string diagPath;
    bool quiet = false;
    bool listChannels = false;
    // No store limit: records are written as they are read.
    bool all = false;
    // Records in order of receive time.
    bool sort = false;
    // Copies left out; the window in seconds as typed (the default when given bare).
    bool dedupe = false;
    std::string dedupeSeconds;
    // Receive time bounds as typed; empty when not given.
    std::string since;
    std::string until;
    // --tle FILE, --norad N, --station LAT,LON[,ALT] as typed; empty when not given.
    std::string tlePath;
    std::string norad;
    std::string station;
    // --map PATH, --map-size WxH, --chart CHANNEL as typed; empty when not given.
    std::string mapPath;
    std::string mapSize;
    std::string chart;
    std::vector<std::string> files;
};

struct ParsedCommandLine {
    DecodeOptions options;
    // Set when the program ends at once: after --help or --version, or with a usage error
    // that has been reported.
    std::optional<int> exitStatus;
};

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, const Messages& messages);

} // namespace kavetra::cli
