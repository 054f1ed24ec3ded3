#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavetra {

struct ReplayOptions {
    int port = 8001;
    // Seconds between two frames.
    double interval = 1;
    bool loop = false;
    bool fast = false;
    // Made-up beacons to play instead of KISS logs; 0 plays the logs.
    int synthetic = 0;
    // The run of made-up beacons (--seed): the same seed plays the same beacons; none: a run of
    // its own.
    std::optional<std::uint32_t> seed;
    std::vector<std::string> files;
};

struct ParsedReplayOptions {
    ReplayOptions options;
    // Set when the program ends at once: 0 after --help or --version (printed on standard
    // output), 2 for a usage error.
    std::optional<int> exitStatus;
    // The usage error, without the program's name.
    std::string error;
};

// Reads kavetra-replay's command line with CLI11, as the other programs read theirs.
ParsedReplayOptions parseReplayOptions(int argc, const char* const* argv);

} // namespace kavetra
