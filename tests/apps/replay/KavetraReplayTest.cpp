// kavetra-replay as its users run it: a process on a free port, a TCP client reading what it
// plays, its exit codes and messages.
#include "core/readers/KissLogReader.h"
#include "core/synthetic/SyntheticBeacons.h"
#include "support/QtTestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavetra {
namespace {

using qttest::fileBytes;

// Gives qttest::waitFor a default of 5 seconds.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    return qttest::waitFor(done, timeoutMs);
}

// kavetra-replay started on a free port; stopped (by its process id) when the test ends.
class Replay {
public:
    // Putting --port 0 before the caller's arguments makes the replay pick a free port; the port
    // it got is read back from its output.
    explicit Replay(QStringList arguments) {
        m_process.setProgram(QStringLiteral(KAVETRA_REPLAY_PATH));
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} +
                               arguments);
        m_process.start();
    }
    // Terminate first, then kill after 3 seconds, so that a looping replay never outlives its
    // test.
    ~Replay() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    // Copying is deleted because QProcess cannot be copied and only one destructor may stop the
    // process.
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // The port from the "listening on 127.0.0.1:<port>" line; 0 when it never came.
    int waitUntilListening() {
        // Compiled once for all calls; capture 1 holds the port digits.
        static const QRegularExpression listening(QStringLiteral("listening on 127.0.0.1:(\\d+)"));
        int port = 0;
        waitFor([&] {
            // readAllStandardOutput drains the pipe, so the text is kept in m_output, where a line
            // that arrives in pieces is still matched. The wait also ends if the process exits,
            // which leaves port at 0.
            m_output += m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_output));
            port = match.hasMatch() ? match.captured(1).toInt() : 0;
            return port != 0 || m_process.state() == QProcess::NotRunning;
        });
        return port;
    }

    bool waitUntilFinished() {
        return waitFor([this] { return m_process.state() == QProcess::NotRunning; });
    }

    QProcess& process() { return m_process; }
    // Reads into the same buffer, so text that waitUntilListening already consumed is still part
    // of the result.
    QString output() {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Writes the bytes unchanged, embedded zeros included, and returns the path for use as an
// argument.
QString writeFile(const QTemporaryDir& dir, const QString& name, const std::string& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

// A KISS client of the replay: everything it has received.
class Client {
public:
    // The connection is made asynchronously; received() appends whatever has arrived so far, so
    // calls inside waitFor see the string grow.
    explicit Client(int port) { m_socket.connectToHost(QStringLiteral("127.0.0.1"), port); }

    const std::string& received() {
        const QByteArray bytes = m_socket.readAll();
        m_received.append(bytes.constData(), static_cast<size_t>(bytes.size()));
        return m_received;
    }

private:
    QTcpSocket m_socket;
    std::string m_received;
};

std::string joined(const std::vector<std::string>& frames) {
    std::string bytes;
    for (const std::string& frame : frames) {
        bytes += frame;
    }
    return bytes;
}

TEST(KavetraReplay, PlaysTheBeaconFramesOfALogToAClient) {
    QTemporaryDir dir;
    // A day's log with timestamps, escaped bytes and frames that are no beacons.
    const std::string log =
        synthetic::kissLog(7) + fileBytes(KAVETRA_EXAMPLES "/2020-12-18_kavetra.kss");
    // The combined log has 13 beacon frames, which is why the output must say "frame 13 of 13".
    const std::vector<std::string> beacons = beaconFramesOfLog(log);
    ASSERT_EQ(beacons.size(), 13u);
    Replay replay({QStringLiteral("--interval"), QStringLiteral("0.01"),
                   writeFile(dir, QStringLiteral("day.kss"), log)});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0) << replay.process().readAllStandardError().toStdString();

    // The beacon frames, each exactly as it stood in the log (escapes kept), and nothing else.
    Client client(port);
    const std::string expected = joined(beacons);
    // Waiting only for the size, and comparing exactly after the process ends, catches extra bytes
    // as well as missing ones.
    ASSERT_TRUE(waitFor([&] { return client.received().size() >= expected.size(); }))
        << client.received().size() << " of " << expected.size() << " bytes";
    // Without --loop the replay ends after the last frame.
    ASSERT_TRUE(replay.waitUntilFinished());
    EXPECT_TRUE(client.received() == expected);
    EXPECT_EQ(replay.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(replay.process().exitCode(), 0);
    EXPECT_TRUE(replay.output().contains("frame 13 of 13")) << replay.output().toStdString();
}

TEST(KavetraReplay, LoopsOverItsFilesInTheOrderGiven) {
    QTemporaryDir dir;
    const std::string first = synthetic::kissLog(2);
    const std::string second = fileBytes(KAVETRA_EXAMPLES "/2020-12-18_kavetra.kss");
    // b.kss comes before a.kss, against name order, so the bytes show that play follows argument
    // order.
    Replay replay({QStringLiteral("--loop"), QStringLiteral("--interval"), QStringLiteral("0.005"),
                   writeFile(dir, QStringLiteral("b.kss"), first),
                   writeFile(dir, QStringLiteral("a.kss"), second)});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0);
    Client client(port);
    // Twice round and a bit.
    const std::string round = joined(beaconFramesOfLog(first)) + joined(beaconFramesOfLog(second));
    // Two full rounds plus the first frame of a third. Only this prefix is compared because the
    // loop keeps sending.
    const std::string expected = round + round + beaconFramesOfLog(first).front();
    ASSERT_TRUE(waitFor([&] { return client.received().size() >= expected.size(); }));
    EXPECT_TRUE(client.received().compare(0, expected.size(), expected) == 0);
    EXPECT_EQ(replay.process().state(), QProcess::Running) << "a loop goes on";
}

TEST(KavetraReplay, ClearErrors) {
    QTemporaryDir dir;
    const QString log = writeFile(dir, QStringLiteral("day.kss"), synthetic::kissLog(1));
    const QString noBeacons = writeFile(dir, QStringLiteral("empty.kss"), "");
    // This server holds the port, so a replay told to use it must fail to listen.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const QString takenPort = QString::number(taken.serverPort());
    // Argument errors give 2; files that cannot be read, a log with no beacons and a port that is
    // taken give 1. Every message starts with "kavetra-replay: ".
    const struct {
        QStringList arguments;
        int exitCode;
        QString says;
    } cases[] = {
        {{}, 2, "no KISS log given"},
        {{"--port", "70000", log}, 2, "--port needs a number from 0 to 65535"},
        {{"--interval", "soon", log}, 2, "--interval needs seconds"},
        {{"--interval", "-1", log}, 2, "--interval needs seconds"},
        {{"--loop", "--interval", "0", log}, 2, "--loop needs an --interval above 0"},
        {{"--bogus", log}, 2, "Unknown option 'bogus'"},
        {{log, dir.filePath("missing.kss")}, 1, "cannot read " + dir.filePath("missing.kss")},
        {{dir.path()}, 1, "cannot read " + dir.path()},
        {{noBeacons}, 1, "no beacon frames in the given files"},
        {{"--port", takenPort, log}, 1, "cannot listen on 127.0.0.1:" + takenPort},
        {{"--seed", "7", log}, 2, "--seed goes with --synthetic"},
        {{"--synthetic", "3", "--seed", "-1"}, 2, "--seed needs a number"},
    };
    for (const auto& c : cases) {
        const QString call = c.arguments.join(' ');
        QProcess process;
        process.start(QStringLiteral(KAVETRA_REPLAY_PATH), c.arguments);
        ASSERT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }))
            << call.toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode) << call.toStdString();
        const QString error = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(error.startsWith("kavetra-replay: ") && error.contains(c.says))
            << call.toStdString() << ": " << error.toStdString();
    }
}

// Everything a run of `arguments` sends to one client, and the line that names its made-up
// beacons.
struct PlayedRun {
    std::string bytes;
    QString seedLine;
};
// Returns an empty run if the replay never listens. Otherwise it reads until the replay closes the
// connection at its end, then reads what is left after the close.
PlayedRun playedRun(const QStringList& arguments) {
    Replay replay(arguments);
    const int port = replay.waitUntilListening();
    PlayedRun run;
    if (port == 0) {
        return run;
    }
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    waitFor([&] {
        run.bytes += client.readAll().toStdString();
        return client.state() == QAbstractSocket::UnconnectedState;
    });
    run.bytes += client.readAll().toStdString();
    // Matches the "(--seed N)" part of the output, brackets included.
    static const QRegularExpression seed(QStringLiteral("\\(--seed \\d+\\)"));
    run.seedLine = seed.match(replay.output()).captured(0);
    return run;
}

// A restarted synthetic replay plays beacons of its own (a station would hold repeats back);
// --seed plays a run again.
TEST(KavetraReplay, SyntheticRunsDifferUnlessSeeded) {
    const QStringList synthetic{QStringLiteral("--synthetic"), QStringLiteral("4"),
                                QStringLiteral("--fast")};
    const PlayedRun first = playedRun(synthetic);
    const PlayedRun second = playedRun(synthetic);
    // --synthetic 4 must produce exactly four beacon frames in each run.
    ASSERT_EQ(beaconFramesOfLog(first.bytes).size(), 4u);
    ASSERT_EQ(beaconFramesOfLog(second.bytes).size(), 4u);
    for (const std::string& frame : beaconFramesOfLog(first.bytes)) {
        // No frame of the first run may turn up anywhere in the second.
        EXPECT_EQ(second.bytes.find(frame), std::string::npos) << "a frame of the first run again";
    }
    // The seed a run names plays it again, frame for frame.
    ASSERT_FALSE(first.seedLine.isEmpty());
    // Drops the 8-character "(--seed " prefix and the closing bracket: "(--seed 42)" has 11
    // characters, so mid(8, 2) gives "42".
    const QString seed = first.seedLine.mid(8, first.seedLine.size() - 9);
    const PlayedRun again = playedRun(synthetic + QStringList{QStringLiteral("--seed"), seed});
    EXPECT_EQ(again.bytes, first.bytes);
    EXPECT_EQ(again.seedLine, first.seedLine);
}

TEST(KavetraReplay, Help) {
    QProcess process;
    process.start(QStringLiteral(KAVETRA_REPLAY_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    // The help must name the log argument, each option and the address it listens on.
    for (const char* part : {"FILE.kss", "--port", "--interval", "--loop", "127.0.0.1"}) {
        EXPECT_TRUE(help.contains(QLatin1String(part))) << part;
    }
}

} // namespace
} // namespace kavetra
