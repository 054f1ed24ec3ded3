// /api/records under trouble: logs that cannot be read, clients that never read, many clients
// at once, and a stop while answers are under way.
#include "support/StationWebRig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using stationtest::waitFor;
using stationtest::WebStation;

// A client that asks and then reads nothing: the answer fills the connection and stalls.
class StalledClient {
public:
    StalledClient(int port, const std::string& path) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const std::string request =
                "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
            m_sent = ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(request.size());
        }
    }
    ~StalledClient() { ::close(m_fd); }
    StalledClient(const StalledClient&) = delete;
    StalledClient& operator=(const StalledClient&) = delete;

    bool sent() const { return m_sent; }
    // Whether the answer has begun to come (it waits unread in the socket).
    bool answered() const {
        char byte = 0;
        return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    }

private:
    int m_fd = -1;
    bool m_sent = false;
};

// A daily log of `beacons` made-up beacons, named for the day it holds.
void writeHistory(const QString& logs, int beacons) {
    QDir().mkpath(logs);
    stationtest::writeText(logs + QStringLiteral("/2020-12-18_kavetra.kss"),
                           synthetic::kissLog(beacons));
}

// A daily log in the range asked that cannot be read is an error before the first byte, told
// by the station in its own words; never a short list of records.
TEST(StationRecords, AnUnreadableLogIsAnErrorNotAShortAnswer) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        // Makes today's log of the folder unreadable; false when it cannot here.
        std::function<bool(const QString& log)> spoil;
        const char* reason;
    } cases[] = {
        // For root too: a folder where the log should be.
        {"folder in the log's place", [](const QString& log) { return QDir().mkpath(log); },
         "Is a directory"},
        // root reads any file whatever its mode.
        {"mode 000",
         [root](const QString& log) {
             stationtest::writeText(log, synthetic::kissLog(3));
             return !root && ::chmod(QFile::encodeName(log).constData(), 0) == 0;
         },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = QStringLiteral("/2020-12-21_kavetra.kss");
        bool spoiled = false;
        WebStation web(1, QStringLiteral("0.01"), {}, [&](stationtest::StationFolders& folders) {
            writeHistory(folders.logs, 20);
            spoiled = c.spoil(folders.logs + log);
        });
        if (!spoiled) {
            continue;
        }
        ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
        for (const std::string query : {"", "?since=2020-12-18&format=csv"}) {
            const auto answer = web.get("/api/records" + query);
            ASSERT_TRUE(answer) << query;
            EXPECT_EQ(answer->status, 500) << query;
            EXPECT_NE(answer->body.find(c.reason), std::string::npos) << answer->body;
        }
        // A range without the spoiled day (nor the day either side) is answered.
        const auto before = web.get("/api/records?until=2020-12-19");
        ASSERT_TRUE(before);
        EXPECT_EQ(before->status, 200);
        EXPECT_EQ(std::count(before->body.begin(), before->body.end(), '\n'), 20);
        ASSERT_TRUE(web.station->waitForText(QStringLiteral("/api/records: "), 2));
        const std::string err = web.station->err().toStdString();
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(err.find("kavetra-decode"), std::string::npos) << err;
        EXPECT_EQ(err.find("no output was written"), std::string::npos) << err;
    }
}

// Clients that ask for a long history and never read hold at most the bound of answers; the
// others are told to come back; and a stop ends the station at once, with a status of 0.
TEST(StationRecords, StalledAnswersAreBoundedAndNeverHoldTheStop) {
    WebStation web(1, QStringLiteral("0.01"), {}, [](stationtest::StationFolders& folders) {
        // Tens of MB of answer: far more than the connections hold.
        writeHistory(folders.logs, 100000);
    });
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    ASSERT_TRUE(web.station->waitForBeacons(1)) << web.station->err().toStdString();

    std::vector<std::unique_ptr<StalledClient>> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.push_back(std::make_unique<StalledClient>(
            web.httpPort, "/api/records?since=2020-12-01&format=csv"));
        ASSERT_TRUE(stalled.back()->sent());
    }
    ASSERT_TRUE(waitFor([&] { return stalled[0]->answered() && stalled[1]->answered(); }));
    // Beyond the bound: 503 with a time to come back, at once.
    const auto refused = web.get("/api/records?format=csv");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_TRUE(refused->has_header("Retry-After"));
    EXPECT_GT(std::stoi(refused->get_header_value("Retry-After")), 0);
    // The rest of the page is served meanwhile.
    const auto health = web.get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // More clients that never read, as many as the eight.
    for (int i = 0; i < 6; ++i) {
        stalled.push_back(std::make_unique<StalledClient>(
            web.httpPort, "/api/records?since=2020-12-01&format=csv"));
    }

    web.station->signal(SIGTERM);
    // systemd's stop timeout must never be what ends it. Sooner than a stalled write gives up
    // by itself (the idle time, 5 s): the station cut the connections (without that, the
    // stalled answers held it for half a minute and more).
    ASSERT_TRUE(web.station->waitForEnd(4000)) << "still running after SIGTERM";
    EXPECT_TRUE(web.station->exitedNormally());
    EXPECT_EQ(web.station->exitCode(), 0) << web.station->err().toStdString();
    const std::string err = web.station->err().toStdString();
    EXPECT_EQ(err.find("kavetra-decode"), std::string::npos) << err;
    // Each cut answer is told once, with its reason: at most the two that were under way.
    const int cut = web.station->errLinesWith(QStringLiteral("; the answer was cut off"));
    EXPECT_GE(cut, 1) << err;
    EXPECT_LE(cut, 2) << err;
    EXPECT_EQ(web.station->errLinesWith(QStringLiteral("/api/records: ;")), 0) << err;
}

} // namespace
} // namespace kavetra
