// kavetra-replay: plays the beacon frames of KISS logs to TCP clients on this machine, as a
// modem program's KISS server would send them, for demonstrations and tests of the live feed.

#include "ReplayServer.h"
#include "apps/replay/ReplayOptions.h"
#include "core/io/FileDescriptor.h"
#include "core/io/ReadWrite.h"
#include "core/io/SystemError.h"
#include "core/readers/KissLogReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "kavetra/Version.h"
#include "live/SignalPipe.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kavetra;

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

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

    const ParsedReplayOptions parsed = parseReplayOptions(argc, argv);
    if (parsed.exitStatus) {
        if (!parsed.error.empty()) {
            return usageError(err, QString::fromStdString(parsed.error));
        }
        return *parsed.exitStatus;
    }
    const ReplayOptions& options = parsed.options;
    const auto port = static_cast<quint16>(options.port);
    const double interval = options.interval;
    const bool loop = options.loop;
    const bool fast = options.fast;
    std::vector<std::string> frames;
    frames.reserve(static_cast<size_t>(options.synthetic));
    if (options.synthetic > 0) {
        // A run of its own unless asked: a station that heard the last run takes these for new
        // beacons, not for repeats to hold back.
        const std::uint32_t seed = options.seed ? *options.seed : std::random_device{}();
        for (int i = 0; i < options.synthetic; ++i) {
            frames.push_back(synthetic::beaconFrame(synthetic::payload(i, seed)));
        }
        out << "made-up beacons: " << options.synthetic << " beacon frames (--seed " << seed << ")"
            << Qt::endl;
    }
    for (const std::string& name : options.files) {
        std::string bytes;
        const auto [file, opened] = FileDescriptor::open(name, O_RDONLY);
        const int error = opened == 0 ? readToEnd(file.get(), bytes).error : opened;
        if (error != 0) {
            err << "kavetra-replay: cannot read " << QString::fromStdString(name) << ": "
                << QString::fromStdString(systemErrorText(error)) << Qt::endl;
            return exitFailure;
        }
        std::vector<std::string> beacons = beaconFramesOfLog(bytes);
        out << QString::fromStdString(name) << ": " << beacons.size() << " beacon frames"
            << Qt::endl;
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
    auto* stopSignals = new SignalPipe({SIGTERM, SIGINT}, &server);
    QObject::connect(stopSignals, &SignalPipe::received, &server, [stopSignals, &server] {
        stopSignals->disconnect(&server);
        server.stop();
        // A client that never closes its end does not keep the server alive.
        QTimer::singleShot(2000, &server, &ReplayServer::finished);
    });
    out << "listening on 127.0.0.1:" << server.port() << Qt::endl;
    return QCoreApplication::exec();
}
