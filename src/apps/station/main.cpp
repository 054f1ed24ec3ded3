// kavetra-station: receives KAVETRA beacons from a KISS TCP server without a window and keeps
// the daily logs, for months, unattended.

#include "apps/station/Station.h"
#include "apps/station/StationMessages.h"
#include "apps/station/StationOptions.h"
#include "apps/station/StationPasses.h"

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
    if (options.passes) {
        return printStationPasses(options);
    }

    // Qt's own warnings become message lines of ours, with their priority for the journal.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        // Said by Qt when a request that we end on purpose (an answer far longer than we read)
        // also fails on its closed connection: nothing for the operator.
        if (text.contains(QLatin1String("this method must only be called once"))) {
            return;
        }
        const MessagePriority priority = type == QtDebugMsg || type == QtInfoMsg
                                             ? MessagePriority::Info
                                         : type == QtWarningMsg ? MessagePriority::Warning
                                                                : MessagePriority::Error;
        StationMessages().say(priority, "Qt: " + text.toStdString());
    });
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavetra-station"));
    Station station(options);
    if (const int failed = station.start(); failed != 0) {
        return failed;
    }
    return QCoreApplication::exec();
}
