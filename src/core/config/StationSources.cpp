/*
 * Chooses the station's receivers from the command line or from conf.ini, then checks their names
 * together. Every failure returns an error with no sources, so a caller gets either a usable list
 * or a reason.
 */
#include "core/config/StationSources.h"

namespace kavetra {

StationSourcesRead stationSources(const Configuration& configuration,
                                  const std::vector<std::string>& commandLineSources) {
    StationSourcesRead read;
    if (!commandLineSources.empty()) {
        // The first bad --kiss-source stops the read, and its text is quoted in the error.
        for (const std::string& text : commandLineSources) {
            KissSourceRead source = parseKissSource(text);
            if (!source.error.empty()) {
                read.error = "--kiss-source \"" + text + "\": " + source.error;
                read.sources.clear();
                return read;
            }
            read.sources.push_back(std::move(source.source));
        }
    } else {
        // Every malformed KISS_SOURCE is reported, one per line, and the station gets no sources
        // rather than only some of them.
        if (!configuration.sourceErrors.empty()) {
            for (const std::string& error : configuration.sourceErrors) {
                read.error += (read.error.empty() ? "" : "\n") + error;
            }
            return read;
        }
        const bool server = !configuration.tcpServer.empty();
        const bool port = configuration.tcpPort.has_value();
        if (server && port) {
            KissSource first;
            first.host = configuration.tcpServer;
            first.port = *configuration.tcpPort;
            first.name =
                configuration.tcpName.empty() ? kissSourceAddress(first) : configuration.tcpName;
            read.sources.push_back(std::move(first));
        } else if (server || port || configuration.kissSources.empty()) {
            read.error = std::string("conf.ini names no ") +
                         (!server && !port ? "TCP_SERVER and no TCP_PORT"
                          : !server        ? "TCP_SERVER"
                                           : "TCP_PORT (1 to 65535)") +
                         ": nothing to connect to";
            return read;
        }
        read.sources.insert(read.sources.end(), configuration.kissSources.begin(),
                            configuration.kissSources.end());
    }
    read.error = kissSourceNamesError(read.sources);
    if (!read.error.empty()) {
        read.sources.clear();
    }
    return read;
}

} // namespace kavetra
