#include "live/KissClient.h"
#include "core/view/ConnectionStatus.h"
#include "support/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kavetra {
namespace {

using namespace std::chrono_literals;
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    return qttest::waitFor(done, timeoutMs);
}

// A server that takes every connection and closes it at once, as a TNC program does that is
// busy or misconfigured.
struct SlammingServer {
    SlammingServer() {
        listening = server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* peer = server.nextPendingConnection()) {
                ++accepted;
                if (onAccept) {
                    onAccept(peer);
                } else {
                    peer->close();
                    peer->deleteLater();
                }
            }
        });
    }
    QTcpServer server;
    bool listening = false;
    int accepted = 0;
    std::function<void(QTcpSocket*)> onAccept;
};

// The client with a made-up steady clock and a short second, everything it says written down.
struct ClientRig {
    explicit ClientRig(KissClientSettings settings) {
        client.setSettings(settings);
        client.setSecondLength(1ms);
        client.setClock([this] { return now; });
        QObject::connect(&client, &KissClient::connectionLost,
                         [this](const QString&, std::optional<int> delay) {
                             delays.push_back(delay.value_or(-1));
                         });
        QObject::connect(&client, &KissClient::connected, [this] { ++connections; });
        client.setReader([this](std::string_view read) { reads += std::string(read); });
    }
    KissClient client;
    std::chrono::steady_clock::time_point now{};
    std::vector<int> delays;
    int connections = 0;
    std::string reads;
};

KissClientSettings settingsFor(quint16 port, int reconnectSeconds, bool always) {
    KissClientSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.reconnectSeconds = reconnectSeconds;
    settings.alwaysReconnect = always;
    return settings;
}

// A server that accepts and closes at once no longer meets a reconnection every few seconds
// forever: a connection that delivered nothing does not start the delays over.
TEST(KissClient, AgainstAServerThatAcceptsAndClosesTheDelaysGrowToFiveMinutes) {
    const struct {
        const char* name;
        int reconnectSeconds;
        bool always;
        std::vector<int> delays;
    } cases[] = {
        {"the window's TCP_RECONNECT", 3, false, {3, 6, 12, 24, 48, 96, 192, 300, 300, 300}},
        // A station finds its server back within a minute, however long it was away.
        {"a station without TCP_RECONNECT", 0, true, {5, 10, 20, 40, 60, 60, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlammingServer server;
        ASSERT_TRUE(server.listening);
        ClientRig rig(settingsFor(server.server.serverPort(), c.reconnectSeconds, c.always));
        ASSERT_TRUE(rig.client.open());
        ASSERT_TRUE(waitFor([&] { return rig.delays.size() >= c.delays.size(); }, 30000));
        rig.client.close();
        rig.delays.resize(c.delays.size());
        EXPECT_EQ(rig.delays, c.delays);
        EXPECT_GE(server.accepted, static_cast<int>(c.delays.size()) - 1);
    }
}

TEST(KissClient, ADeliveredBeaconOrAMinuteUpStartsTheDelaysOver) {
    SlammingServer server;
    ASSERT_TRUE(server.listening);
    ClientRig rig(settingsFor(server.server.serverPort(), 2, false));
    // Each connection is held until the test closes it.
    std::vector<QTcpSocket*> peers;
    server.onAccept = [&peers](QTcpSocket* peer) { peers.push_back(peer); };
    const auto closeLatest = [&] {
        QTcpSocket* peer = peers.back();
        peer->close();
    };
    ASSERT_TRUE(rig.client.open());

    const auto nextConnection = [&](size_t count) {
        return waitFor([&] { return peers.size() >= count && rig.connections >= int(count); },
                       30000);
    };
    ASSERT_TRUE(nextConnection(1));
    closeLatest();
    ASSERT_TRUE(waitFor([&] { return rig.delays.size() == 1; }, 30000));
    ASSERT_TRUE(nextConnection(2));
    closeLatest();
    ASSERT_TRUE(waitFor([&] { return rig.delays.size() == 2; }, 30000));
    EXPECT_EQ(rig.delays, (std::vector<int>{2, 4}));

    // Up for a minute by the clock: the next delay is the first one.
    ASSERT_TRUE(nextConnection(3));
    rig.now += KissClient::steadyUptime;
    closeLatest();
    ASSERT_TRUE(waitFor([&] { return rig.delays.size() == 3; }, 30000));
    EXPECT_EQ(rig.delays.back(), 2);

    // Up for a moment but a beacon came: the first delay again.
    ASSERT_TRUE(nextConnection(4));
    closeLatest();
    ASSERT_TRUE(waitFor([&] { return rig.delays.size() == 4; }, 30000));
    EXPECT_EQ(rig.delays.back(), 4);
    ASSERT_TRUE(nextConnection(5));
    peers.back()->write("x");
    ASSERT_TRUE(waitFor([&] { return rig.reads == "x"; }));
    rig.client.beaconDelivered();
    closeLatest();
    ASSERT_TRUE(waitFor([&] { return rig.delays.size() == 5; }, 30000));
    EXPECT_EQ(rig.delays.back(), 2);

    rig.client.close();
    EXPECT_EQ(rig.client.stateCode(), StateClosed);
}

TEST(KissClient, WithoutServerOrPortNothingIsTried) {
    ClientRig rig(settingsFor(0, 5, true));
    QStringList said;
    QObject::connect(&rig.client, &KissClient::cannotConnect,
                     [&said](const QString& text) { said.append(text); });
    EXPECT_FALSE(rig.client.open());
    EXPECT_EQ(said, QStringList{"TCP client: conf.ini names no TCP_PORT (1 to 65535)"});
    EXPECT_EQ(rig.client.stateCode(), StateError);
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(rig.delays.empty());
}

// A reader that falls behind takes at most the read buffer at a time; the rest waits in the
// system, where TCP slows the server down, instead of in the client's memory.
TEST(KissClient, AReadTakesAtMostTheReadBuffer) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const std::string sent(4 << 20, '\x42');
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        server.nextPendingConnection()->write(sent.data(), static_cast<qint64>(sent.size()));
    });
    ClientRig rig(settingsFor(server.serverPort(), 0, false));
    rig.client.setReadBufferSize(16384);
    EXPECT_EQ(rig.client.readBufferSize(), 16384);
    size_t largest = 0;
    size_t total = 0;
    rig.client.setReader([&](std::string_view read) {
        largest = std::max(largest, read.size());
        total += read.size();
    });
    ASSERT_TRUE(rig.client.open());
    ASSERT_TRUE(waitFor([&] { return total >= sent.size(); }, 30000)) << total;
    EXPECT_EQ(total, sent.size());
    EXPECT_LE(largest, 16384u);
    rig.client.close();
}

} // namespace
} // namespace kavetra
