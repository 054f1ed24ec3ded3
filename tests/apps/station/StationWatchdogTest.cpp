// kavetra-station under systemd's notification protocol: the test plays systemd's side, a
// datagram socket named in NOTIFY_SOCKET with a watchdog of 2 s.
#include "core/synthetic/SyntheticBeacons.h"
#include "support/StationRig.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <csignal>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kavetra {
namespace {

using stationtest::Replay;
using stationtest::StationFolders;
using stationtest::StationProcess;
using stationtest::waitFor;

// What systemd hears: each datagram with the time it came (ms since the test began).
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : m_path(path.toStdString()) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        m_path.copy(address.sun_path, sizeof address.sun_path - 1);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        m_clock.start();
    }
    ~NotifySocket() {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    bool bound() const { return m_bound; }

    struct Message {
        qint64 atMs;
        std::string text;
    };
    // Reads what came so far.
    const std::vector<Message>& messages() {
        char buffer[4096];
        for (ssize_t n; (n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0;) {
            m_messages.push_back({m_clock.elapsed(), std::string(buffer, static_cast<size_t>(n))});
        }
        return m_messages;
    }
    std::vector<Message> withPrefix(const std::string& prefix) {
        std::vector<Message> found;
        for (const Message& message : messages()) {
            if (message.text.starts_with(prefix)) {
                found.push_back(message);
            }
        }
        return found;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_bound = false;
    QElapsedTimer m_clock;
    std::vector<Message> m_messages;
};

TEST(StationWatchdog, ReadyFirstThenWatchdogWellWithinItsIntervalStatusLinesAndStopping) {
    StationFolders folders;
    const QString source = folders.dir.filePath(QStringLiteral("source.kss"));
    stationtest::writeText(source, synthetic::kissLog(5));
    // The replay waits for its client: the beacons come only after the station has connected.
    Replay replay(0, source, {QStringLiteral("--interval"), QStringLiteral("0.2")});
    const int port = replay.waitUntilListening();
    ASSERT_NE(port, 0);
    folders.writeConf(port);

    NotifySocket systemd(folders.dir.filePath(QStringLiteral("notify")));
    ASSERT_TRUE(systemd.bound());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"),
                       folders.dir.filePath(QStringLiteral("notify")));
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("2000000"));
    environment.remove(QStringLiteral("WATCHDOG_PID"));
    StationProcess station(folders, {}, environment);
    // Read as they come, as systemd does: the socket holds only a few datagrams.
    ASSERT_TRUE(waitFor([&] {
        systemd.messages();
        return station.beaconsLogged() >= 5 || !station.running();
    })) << station.err().toStdString();
    // Four more seconds of a running station.
    waitFor(
        [&] {
            systemd.messages();
            return false;
        },
        4000);
    ASSERT_TRUE(station.running());

    const auto all = systemd.messages();
    ASSERT_FALSE(all.empty());
    // READY=1 comes first: before the connection and before any beacon is told.
    EXPECT_EQ(all.front().text, "READY=1");
    const auto status = systemd.withPrefix("STATUS=");
    ASSERT_FALSE(status.empty());
    // Not connected at first, then connected while the beacons came, then not again: the
    // replay ends after its last frame.
    const std::string server = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(status.front().text, "STATUS=not connected to " + server + ", 0 beacons today");
    bool toldConnected = false;
    for (const auto& line : status) {
        toldConnected = toldConnected || line.text.starts_with("STATUS=connected to " + server);
    }
    EXPECT_TRUE(toldConnected);
    // Counts are told at most once a second, not once per beacon.
    EXPECT_LE(status.size(), 8u);
    EXPECT_EQ(status.back().text, "STATUS=not connected to " + server + ", 5 beacons today");

    // WATCHDOG=1 at half the interval: systemd restarts a station that is silent for 2 s.
    // Every gap well below the whole interval (the sanitizers' slower start aside), and the
    // usual one near its half: a station that pings at three quarters of it, or at its whole,
    // fails here.
    const auto pings = systemd.withPrefix("WATCHDOG=1");
    ASSERT_GE(pings.size(), 4u);
    const qint64 longestGap = KAVETRA_SANITIZED ? 1800 : 1400;
    std::vector<qint64> gaps;
    qint64 previous = all.front().atMs;
    for (const auto& ping : pings) {
        EXPECT_LT(ping.atMs - previous, 2000) << "a gap before the ping at " << ping.atMs;
        EXPECT_LT(ping.atMs - previous, longestGap) << "a gap before the ping at " << ping.atMs;
        if (&ping != &pings.front()) {
            gaps.push_back(ping.atMs - previous);
        }
        previous = ping.atMs;
    }
    std::ranges::sort(gaps);
    const qint64 usualGap = gaps[gaps.size() / 2];
    EXPECT_GE(usualGap, 800);
    EXPECT_LE(usualGap, 1200);
    // As many as the time they span allows, none left out.
    EXPECT_GE(static_cast<qint64>(pings.size()), (pings.back().atMs - all.front().atMs) / 1000);

    station.signal(SIGTERM);
    ASSERT_TRUE(waitFor([&] {
        systemd.messages();
        return !station.running();
    }));
    EXPECT_EQ(station.exitCode(), 0);
    EXPECT_EQ(systemd.messages().back().text, "STOPPING=1");
}

} // namespace
} // namespace kavetra
