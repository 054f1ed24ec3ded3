#pragma once

#include "support/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace kavetra::stationtest {

// Runs the event loop until `done` holds or the time is up; true when it holds.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
    return qttest::waitFor(done, timeoutMs);
}

using qttest::fileBytes;
using qttest::freeTcpPort;

inline void writeText(const QString& path, const std::string& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// The files of `folder` whose names end in `suffix`, sorted, their bytes one after another
// (a test that runs over midnight UTC finds its beacons in two daily logs).
inline std::string filesEndingIn(const QString& folder, const QString& suffix) {
    std::string bytes;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        bytes += fileBytes(QDir(folder).filePath(name));
    }
    return bytes;
}

// A program of ours run as a process; stopped by its process id when the test ends.
class Process {
public:
    Process(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(environment);
        m_process.start();
    }
    ~Process() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    QProcess& process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }

    // Everything it wrote so far, standard output and error apart.
    const QString& out() {
        m_out += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        return m_out;
    }
    const QString& err() {
        m_err += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_err;
    }
    // The lines of standard error that contain `text`.
    int errLinesWith(const QString& text) { return static_cast<int>(err().count(text)); }

    // Waits for the end; false when it did not end within timeoutMs.
    bool waitForEnd(int timeoutMs = 30000) {
        return waitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    int exitCode() const { return m_process.exitCode(); }
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

// kavetra-replay on `port` (0: a free one), playing `log`.
class Replay : public Process {
public:
    Replay(int port, const QString& log, QStringList options)
        : Process(QStringLiteral(KAVETRA_REPLAY_PATH),
                  QStringList{QStringLiteral("--port"), QString::number(port)} + options +
                      QStringList{log}) {}
    // Without a log (--synthetic).
    Replay(int port, QStringList options)
        : Process(QStringLiteral(KAVETRA_REPLAY_PATH),
                  QStringList{QStringLiteral("--port"), QString::number(port)} + options) {}

    // The port it listens on; 0 when it never said.
    int waitUntilListening() {
        static const QRegularExpression listening(QStringLiteral("listening on 127.0.0.1:(\\d+)"));
        int port = 0;
        waitFor([&] {
            const QRegularExpressionMatch match = listening.match(out());
            if (match.hasMatch()) {
                port = match.captured(1).toInt();
            }
            return port != 0 || !running();
        });
        return port;
    }

    // The frames it says it sent.
    int framesSent() {
        static const QRegularExpression sent(QStringLiteral("frame (\\d+) of \\d+ .*sent to"));
        int last = 0;
        QRegularExpressionMatchIterator it = sent.globalMatch(out());
        while (it.hasNext()) {
            last = it.next().captured(1).toInt();
        }
        return last;
    }
};

// A scratch folder with conf.ini, a log folder and a state folder for one station.
struct StationFolders {
    QTemporaryDir dir;
    QString conf = dir.filePath(QStringLiteral("conf.ini"));
    QString logs = dir.filePath(QStringLiteral("logs"));
    QString state = dir.filePath(QStringLiteral("state"));

    void writeConf(const std::string& text) { writeText(conf, text); }
    void writeConf(int port, const std::string& more = {}) {
        writeConf("TCP_SERVER = 127.0.0.1\r\nTCP_PORT = " + std::to_string(port) + "\r\n" + more);
    }
    QStringList arguments(QStringList more = {}) const {
        return QStringList{QStringLiteral("--config"),    conf, QStringLiteral("--log-path"), logs,
                           QStringLiteral("--state-dir"), state} +
               more;
    }
    std::string kissLog() const { return filesEndingIn(logs, QStringLiteral(".kss")); }
    std::string jsonLog() const { return filesEndingIn(logs, QStringLiteral(".jsonl")); }
};

// A program that starts the station: its own arguments, then the station's path and arguments
// follow (unshare ... sh -c '... exec "$@"').
struct Launcher {
    QString program;
    QStringList arguments;
};

// kavetra-station started on `folders`.
class StationProcess : public Process {
public:
    explicit StationProcess(
        const StationFolders& folders, QStringList more = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
        : Process(QStringLiteral(KAVETRA_STATION_PATH), folders.arguments(std::move(more)),
                  environment) {}
    // Through `launcher`, which ends by executing the station in its own place (same pid).
    StationProcess(const Launcher& launcher, const StationFolders& folders, QStringList more = {})
        : Process(launcher.program, launcher.arguments +
                                        QStringList{QStringLiteral(KAVETRA_STATION_PATH)} +
                                        folders.arguments(std::move(more))) {}

    int beaconsLogged() { return errLinesWith(QStringLiteral(", logged\n")); }
    bool waitForBeacons(int count, int timeoutMs = 30000) {
        return waitFor([&] { return beaconsLogged() >= count || !running(); }, timeoutMs) &&
               beaconsLogged() >= count;
    }
    bool waitForText(const QString& text, int times = 1, int timeoutMs = 30000) {
        return waitFor([&] { return errLinesWith(text) >= times || !running(); }, timeoutMs) &&
               errLinesWith(text) >= times;
    }
};

} // namespace kavetra::stationtest
