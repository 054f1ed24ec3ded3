#pragma once

#include "core/config/ConfigFile.h"
#include "core/config/KissSource.h"

#include <string>
#include <vector>

namespace kavetra {

// The receivers a station listens to, or why it cannot start (words ready to show; the
// station exits 2 then).
struct StationSourcesRead {
    std::vector<KissSource> sources;
    std::string error;
};

// The station's sources: those of the command line (--kiss-source, given as text) when there
// are any, a trial that replaces conf.ini's; else TCP_SERVER and TCP_PORT first (named
// TCP_NAME or by their address), then every KISS_SOURCE in its order. TCP_SERVER and TCP_PORT
// may be left out once a KISS_SOURCE is given, but not one of them alone.
StationSourcesRead stationSources(const Configuration& configuration,
                                  const std::vector<std::string>& commandLineSources);

} // namespace kavetra
