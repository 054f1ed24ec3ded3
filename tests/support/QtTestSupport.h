#pragma once

// What the Qt tests of the window, the live road and the station share: waiting on the event
// loop, files read whole, free loopback ports, and a real KISS server.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <functional>
#include <string>

namespace kavetra::qttest {

// Runs the event loop until `done` holds or the time is up; true when it holds.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// The file's bytes; empty when it cannot be read.
inline std::string fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

inline int freeTcpPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

inline int freeUdpPort() {
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

// Dire Wolf, a software modem, on a free KISS port without a sound card, stopped by its process
// id when the test ends. With KISSCOPY it copies every data frame that one KISS client sends to
// the others, so a second client of a test plays the radio.
class DireWolf {
public:
    DireWolf(const QString& program, const QTemporaryDir& dir) : m_kissPort(freeTcpPort()) {
        const QString config = dir.filePath(QStringLiteral("direwolf.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write(QStringLiteral("ADEVICE UDP:%1 null\n"
                                  "ACHANNELS 1\n"
                                  "CHANNEL 0\n"
                                  "MYCALL N0CALL\n"
                                  "MODEM 1200\n"
                                  "AGWPORT 0\n"
                                  "KISSPORT %2\n"
                                  "KISSCOPY\n")
                       .arg(freeUdpPort())
                       .arg(m_kissPort)
                       .toLatin1());
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setWorkingDirectory(dir.path());
        m_process.start(program, {QStringLiteral("-c"), config, QStringLiteral("-t"),
                                  QStringLiteral("0"), QStringLiteral("-a"), QStringLiteral("0"),
                                  QStringLiteral("-q"), QStringLiteral("d")});
    }
    ~DireWolf() { stop(); }
    DireWolf(const DireWolf&) = delete;
    DireWolf& operator=(const DireWolf&) = delete;

    void stop() {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.terminate(); // SIGTERM to its process id
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    int kissPort() const { return m_kissPort; }

    // Polls the KISS port until Dire Wolf accepts connections (it binds all interfaces; only
    // 127.0.0.1 is asked). The probe's connection is closed again at once: Dire Wolf takes at
    // most three clients.
    bool waitUntilReady() {
        return waitFor(
                   [this] {
                       if (m_process.state() == QProcess::NotRunning) {
                           return true;
                       }
                       QTcpSocket probe;
                       probe.connectToHost(QHostAddress::LocalHost,
                                           static_cast<quint16>(m_kissPort));
                       const bool up = probe.waitForConnected(200);
                       probe.abort();
                       if (!up) {
                           QThread::msleep(50);
                       }
                       return up;
                   },
                   15000) &&
               m_process.state() == QProcess::Running;
    }

    // What it printed so far.
    std::string output() { return QString::fromLocal8Bit(m_process.readAll()).toStdString(); }

private:
    int m_kissPort;
    QProcess m_process;
};

} // namespace kavetra::qttest
