// kavetra-station: receives KAVETRA beacons from a KISS TCP server without a window and keeps
// the daily logs, for months, unattended.

#include "apps/station/Station.h"
#include "apps/station/StationOptions.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    using namespace kavetra;

    std::vector<std::string> arguments(argv + 1, argv + argc);
    const StationOptions options = parseStationOptions(arguments);
    if (!options.error.empty()) {
        std::fprintf(stderr,
                     "kavetra-station: %s\nTry 'kavetra-station --help' for more information.\n",
                     options.error.c_str());
        return stationExitUsage;
    }
    if (options.help) {
        std::fputs(stationUsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(stationVersionText().c_str(), stdout);
        return 0;
    }
    if (options.status) {
        return printStationStatus(options);
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavetra-station"));
    Station station(options);
    if (const int failed = station.start(); failed != 0) {
        return failed;
    }
    return QCoreApplication::exec();
}
