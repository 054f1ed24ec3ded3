// conf.ini's bytes: whatever they hold, the settings taken from them are within their ranges.

#include "FuzzSupport.h"
#include "core/config/ConfigFile.h"

namespace kavetra::fuzz {
namespace {

// Parses the input under the file name conf.ini, then checks every setting against its range.
// Optional settings are checked only when present; the others are checked on every input,
// including an empty one.
void parse(std::string_view input) {
    const Configuration configuration = parseConfiguration(input, "conf.ini");
    // An absent port passes; a present one must lie in 1..65535, so 0 or 70000 aborts the run.
    require(!configuration.tcpPort ||
                (*configuration.tcpPort >= 1 && *configuration.tcpPort <= 65535),
            "a port is 1 to 65535");
    require(configuration.reconnectSeconds >= 0 && configuration.reconnectSeconds <= 86400,
            "the reconnect delay is 0 to 86400 seconds");
    // A present folder must be non-empty and end in a separator: "shots/" or "shots\" pass, while
    // "shots" or "" abort.
    require(!configuration.imageFolder || (!configuration.imageFolder->empty() &&
                                           (configuration.imageFolder->back() == '/' ||
                                            configuration.imageFolder->back() == '\\')),
            "the screenshot folder ends in a separator");
    require(!configuration.logFolder || !configuration.logFolder->empty(),
            "a log folder is never empty");
    require(!configuration.latitude ||
                (*configuration.latitude >= -90 && *configuration.latitude <= 90),
            "a latitude is -90 to 90 degrees");
    require(!configuration.longitude ||
                (*configuration.longitude >= -180 && *configuration.longitude <= 180),
            "a longitude is -180 to 180 degrees");
    // The catalogue number, altitude and minimum elevation are not optional, so they must hold a
    // value in range even when the file gave none.
    require(configuration.noradId >= 1, "a catalogue number is positive");
    require(configuration.altitude >= -1000 && configuration.altitude <= 10000,
            "an altitude is -1000 to 10000 metres");
    require(configuration.minElevation >= 0 && configuration.minElevation <= 90,
            "a minimum elevation is 0 to 90 degrees");
    // Each problem must begin with "conf.ini", the name passed to parseConfiguration above.
    for (const std::string& problem : configuration.problems) {
        require(problem.starts_with("conf.ini"), "every problem names the file");
    }
}

} // namespace
} // namespace kavetra::fuzz

// Always returns 0; a broken property stops the process through require's abort instead.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    kavetra::fuzz::parse(kavetra::fuzz::asText(data, size));
    return 0;
}
