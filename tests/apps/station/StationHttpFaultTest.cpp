// The station's web server under what a LAN can send it while beacons keep arriving: the road
// must not lose or delay one beacon, and the server must answer what it can and refuse the rest.
#include "core/readers/KissLogReader.h"
#include "support/StationWebRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kavetra {
namespace {

using namespace std::chrono_literals;
using stationtest::WebStation;

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// What the server answers until it closes, or `wait` passes.
std::string readAnswer(int fd, std::chrono::milliseconds wait) {
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return answer;
        }
        char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return answer;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
}

// One request on its own connection; the status line of the answer, or "" for none.
std::string statusLine(int port, const std::string& request) {
    const int fd = connectTo(port);
    if (fd < 0) {
        return "";
    }
    sendAll(fd, request);
    const std::string answer = readAnswer(fd, 10s);
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

TEST(StationHttpFaults, FiftyBeaconsASecondAreAllLoggedWhatEverTheClientsSend) {
    // 50 beacons a second for about 8 s.
    WebStation web(400, QStringLiteral("0.02"));
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    ASSERT_TRUE(web.station->waitForBeacons(1)) << web.station->err().toStdString();
    const int port = web.httpPort;
    std::atomic<bool> failed{false};
    std::vector<std::thread> attackers;

    // 50 clients that send their request a byte a second, for 6 s.
    std::atomic<int> slowOpen{0};
    attackers.emplace_back([&] {
        std::vector<int> slow;
        for (int i = 0; i < 50; ++i) {
            slow.push_back(connectTo(port));
        }
        const std::string request = "GET /metrics HTTP/1.1\r\nX-Slow: aaaaa";
        for (size_t byte = 0; byte < request.size() && byte < 6; ++byte) {
            for (const int fd : slow) {
                sendAll(fd, request.substr(byte, 1));
            }
            slowOpen = static_cast<int>(slow.size());
            std::this_thread::sleep_for(1s);
        }
        for (const int fd : slow) {
            ::close(fd);
        }
    });

    // 500 connections at once, each asking for /metrics: each is answered 200 or waits its turn
    // in the system's backlog; none gets a broken answer, none is dropped unanswered.
    std::atomic<int> answered{0};
    std::atomic<int> connected{0};
    attackers.emplace_back([&] {
        std::vector<int> many;
        for (int i = 0; i < 500; ++i) {
            const int fd = connectTo(port);
            if (fd >= 0) {
                sendAll(fd, get("/metrics"));
                many.push_back(fd);
            }
        }
        connected = static_cast<int>(many.size());
        int unanswered = 0;
        // One deadline for all: a connection the server never answers must not hold the test
        // 20 s each.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (const int fd : many) {
            const std::string answer =
                readAnswer(fd, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now()),
                                        std::chrono::milliseconds(1)));
            if (answer.starts_with("HTTP/1.1 200 OK")) {
                ++answered;
            } else if (answer.empty()) {
                ++unanswered;
            } else {
                failed = true;
                ADD_FAILURE() << answer.substr(0, 200);
            }
            ::close(fd);
        }
        if (unanswered > 0) {
            failed = true;
            ADD_FAILURE() << unanswered << " connections closed or left without an answer";
        }
    });

    // Requests that must be refused, and how.
    const struct {
        const char* name;
        std::string request;
        const char* status;
    } refused[] = {
        {"1 MB header",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"many headers",
         "GET /metrics HTTP/1.1\r\n" +
             [] {
                 std::string lines;
                 for (int i = 0; i < 2000; ++i) {
                     lines += "X-H" + std::to_string(i) + ": " + std::string(20, 'b') + "\r\n";
                 }
                 return lines;
             }() +
             "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"long path", get("/" + std::string(20000, 'p')), "HTTP/1.1 414 URI Too Long"},
        {"POST", "POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
         "HTTP/1.1 405 Method Not Allowed"},
        {"PUT", "PUT / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"DELETE", "DELETE /api/status HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"dot dot", get("/../../../etc/passwd"), "HTTP/1.1 404 Not Found"},
        {"encoded dot dot", get("/%2e%2e/%2e%2e/etc/passwd"), "HTTP/1.1 404 Not Found"},
        {"absolute URL", get("http://127.0.0.1/metrics"), "HTTP/1.1 400 Bad Request"},
        {"bad since", get("/api/records?since=13/12/2026"), "HTTP/1.1 400 Bad Request"},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : refused) {
            EXPECT_EQ(statusLine(port, c.request), c.status) << c.name;
        }
        // Random bytes: refused with a 4xx that says so, never a 2xx, never a connection
        // closed or left without a word.
        std::mt19937 random(static_cast<unsigned>(round));
        std::string noise(4096, '\0');
        for (char& byte : noise) {
            byte = static_cast<char>(random());
        }
        const std::string answer = statusLine(port, noise);
        EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 4")) << answer;
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 4")) << "\"" << answer << "\"";
    }

    // While the slow clients hold their connections, the server still answers.
    ASSERT_TRUE(stationtest::waitFor([&] { return slowOpen == 50; }, 20000));
    EXPECT_EQ(statusLine(port, get("/healthz")), "HTTP/1.1 200 OK");

    for (std::thread& attacker : attackers) {
        attacker.join();
    }
    EXPECT_FALSE(failed);
    EXPECT_GT(answered, 0);
    EXPECT_EQ(connected, 500);
    EXPECT_EQ(answered, connected);

    // Every beacon the replay sent is in the log, in order; none was lost or waited.
    ASSERT_TRUE(web.replay->waitForEnd(60000)) << web.replay->out().toStdString();
    ASSERT_TRUE(web.station->waitForBeacons(web.count)) << web.station->err().toStdString();
    EXPECT_EQ(beaconFramesOfLog(web.folders.kissLog()),
              beaconFramesOfLog(
                  stationtest::fileBytes(web.folders.dir.filePath(QStringLiteral("source.kss")))));
    EXPECT_EQ(web.station->errLinesWith(QStringLiteral("waits for the log")), 0);
    // Bounded, not grown with what the clients sent (megabytes of headers, 500 connections at
    // once); the figure against its goal is the benchmark's.
    const long long peak = stationtest::peakResidentBytes(web.station->pid());
    RecordProperty("peak_resident_bytes", std::to_string(peak));
    EXPECT_GT(peak, 0);
    // A sanitized build keeps freed memory in quarantine and its shadow beside it.
    EXPECT_LE(peak, 200LL * 1024 * 1024 * (KAVETRA_SANITIZED ? 2 : 1))
        << "peak resident memory " << peak;
    EXPECT_TRUE(web.station->running());
}

} // namespace
} // namespace kavetra
