// kavetra-replay: plays the beacon frames of KISS logs to TCP clients on this machine, as a
// modem program's KISS server would send them, for demonstrations and tests of the live feed.

#include "ReplayServer.h"
#include "SyntheticBeacons.h"
#include "core/kiss/KissLogBeacons.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kavetra;

constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr quint16 defaultPort = 8001;

int stopPipe[2] = {-1, -1};

extern "C" void noteStopSignal(int /*signalNumber*/) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

int usageError(QTextStream& err, const QString& message) {
    err << "kavetra-replay: " << message << Qt::endl
        << "Try 'kavetra-replay --help' for more information." << Qt::endl;
    return exitUsage;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavetra-replay"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVETRA_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Listens on 127.0.0.1 and sends the beacon frames of KISS logs to every\n"
                       "connected client, one frame per interval, each exactly as it stands in\n"
                       "its log. With no client connected it waits; without --loop it ends\n"
                       "after the last frame."));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help and exits."));
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("TCP port to listen on (default 8001; 0 picks a free one)."),
        QStringLiteral("N"), QString::number(defaultPort));
    const QCommandLineOption intervalOption(
        QStringLiteral("interval"),
        QStringLiteral("Seconds between two frames, fractions allowed (default 1)."),
        QStringLiteral("SECONDS"), QStringLiteral("1"));
    const QCommandLineOption loopOption(
        QStringLiteral("loop"), QStringLiteral("Starts over after the last frame, for ever."));
    const QCommandLineOption fastOption(
        QStringLiteral("fast"),
        QStringLiteral("Sends the frames as fast as the connection carries them (no interval)."));
    const QCommandLineOption syntheticOption(
        QStringLiteral("synthetic"),
        QStringLiteral("Plays N made-up beacons instead of KISS logs, each a new one: counters\n"
                       "and values move as during a pass (for trials of forwarding, whose\n"
                       "duplicate rule lets a repeated beacon through only once)."),
        QStringLiteral("N"));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Shows the version and exits."));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOption(portOption);
    parser.addOption(intervalOption);
    parser.addOption(loopOption);
    parser.addOption(fastOption);
    parser.addOption(syntheticOption);
    parser.addPositionalArgument(QStringLiteral("FILE.kss"),
                                 QStringLiteral("KISS logs, played in the order given."),
                                 QStringLiteral("FILE.kss..."));

    if (!parser.parse(QCoreApplication::arguments())) {
        return usageError(err, parser.errorText());
    }
    if (parser.isSet(helpOption)) {
        out << parser.helpText();
        return exitOk;
    }
    if (parser.isSet(versionOption)) {
        out << "kavetra-replay " << KAVETRA_VERSION << Qt::endl;
        return exitOk;
    }

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        return usageError(err, QStringLiteral("--port needs a number from 0 to 65535, not '%1'")
                                   .arg(parser.value(portOption)));
    }
    const double interval = parser.value(intervalOption).toDouble(&ok);
    if (!ok || !std::isfinite(interval) || interval < 0 || interval > 86400) {
        return usageError(err, QStringLiteral("--interval needs seconds from 0 to 86400, not '%1'")
                                   .arg(parser.value(intervalOption)));
    }
    const bool loop = parser.isSet(loopOption);
    const bool fast = parser.isSet(fastOption);
    if (loop && interval == 0 && !fast) {
        return usageError(err, QStringLiteral("--loop needs an --interval above 0"));
    }
    const QStringList files = parser.positionalArguments();
    int synthetic = 0;
    if (parser.isSet(syntheticOption)) {
        synthetic = parser.value(syntheticOption).toInt(&ok);
        if (!ok || synthetic < 1 || synthetic > 10'000'000) {
            return usageError(err, QStringLiteral("--synthetic needs a number of beacons from 1 "
                                                  "to 10000000, not '%1'")
                                       .arg(parser.value(syntheticOption)));
        }
        if (!files.isEmpty()) {
            return usageError(err, QStringLiteral("--synthetic plays no KISS log"));
        }
    } else if (files.isEmpty()) {
        return usageError(err, QStringLiteral("no KISS log given"));
    }

    std::vector<std::string> frames;
    frames.reserve(static_cast<size_t>(synthetic));
    for (int i = 0; i < synthetic; ++i) {
        frames.push_back(synthetic::beaconFrame(synthetic::payload(i)));
    }
    if (synthetic > 0) {
        out << "made-up beacons: " << synthetic << " beacon frames" << Qt::endl;
    }
    for (const QString& name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            err << "kavetra-replay: cannot read " << name << ": " << file.errorString() << Qt::endl;
            return exitFailure;
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            err << "kavetra-replay: cannot read " << name << ": " << file.errorString() << Qt::endl;
            return exitFailure;
        }
        std::vector<std::string> beacons = beaconFramesOfLog(
            std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        out << name << ": " << beacons.size() << " beacon frames" << Qt::endl;
        frames.insert(frames.end(), std::make_move_iterator(beacons.begin()),
                      std::make_move_iterator(beacons.end()));
    }
    if (frames.empty()) {
        err << "kavetra-replay: no beacon frames in the given files" << Qt::endl;
        return exitFailure;
    }

    ReplayServer server(std::move(frames), static_cast<int>(std::lround(interval * 1000)), loop,
                        out);
    if (!server.listen(static_cast<quint16>(port))) {
        err << "kavetra-replay: cannot listen on 127.0.0.1:" << port << ": " << server.errorString()
            << Qt::endl;
        return exitFailure;
    }
    server.setFast(fast);
    QObject::connect(&server, &ReplayServer::finished, &app, &QCoreApplication::quit);
    // SIGTERM and SIGINT stop it as the last frame would: what was sent reaches the clients.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &server);
        QObject::connect(notifier, &QSocketNotifier::activated, &server, [notifier, &server] {
            notifier->setEnabled(false);
            server.stop();
            // A client that never closes its end does not keep the server alive.
            QTimer::singleShot(2000, &server, &ReplayServer::finished);
        });
        std::signal(SIGTERM, noteStopSignal);
        std::signal(SIGINT, noteStopSignal);
    }
    out << "listening on 127.0.0.1:" << server.port() << Qt::endl;
    return QCoreApplication::exec();
}
