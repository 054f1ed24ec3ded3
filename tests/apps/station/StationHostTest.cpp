// The station's web server and the Host a request names: a page elsewhere on the web must not
// read the station through a name of its own that it points at it (DNS rebinding).

#include "support/StationRig.h"
#include "support/StationWebRig.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QTcpSocket>

#include <climits>
#include <string>
#include <unistd.h>

namespace kavetra {
namespace {

using stationtest::waitFor;
using stationtest::WebStation;

// Each Host header is sent to /api/status. Any literal address and the machine's own names get
// 200, and so do the HTTP_HOSTS names. Other names get 421, as do malformed hosts such as an
// unclosed bracket, a bracketed name or a port that is not a number.
TEST(StationHost, OnlyAddressesAndTheMachinesOwnOrGivenNamesAreAnswered) {
    // HTTP_HOSTS names are compared regardless of case: "Other.LAN" is listed here but requested
    // below as "other.lan:80".
    WebStation web(1, QStringLiteral("0.02"), "HTTP_HOSTS = kavetra.example.org, Other.LAN\r\n");
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    // The extra byte, together with passing size - 1 to gethostname, keeps the buffer terminated
    // even if the name is cut short.
    char machine[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(::gethostname(machine, sizeof machine - 1), 0);
    const std::string name(machine);
    // This is the part before the first dot; "rig.lab.lan" gives "rig", which is then tried with
    // ".local" added. With no dot, find returns npos and the whole name is kept.
    const std::string shortName = name.substr(0, name.find('.'));
    std::string port = std::to_string(web.httpPort);
    // port becomes, say, ":8088", so the cases can try each host both with and without a port.
    port.insert(port.begin(), ':');

    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1" + port, 200},
        {"127.0.0.1", 200},
        {"192.168.1.20:8088", 200}, // a tunnel or a port forward on the LAN
        {"[::1]" + port, 200},
        {"[fe80::1]", 200},
        {"localhost" + port, 200},
        {"LocalHost.", 200},
        {name + port, 200},
        {shortName + ".local" + port, 200},
        {"kavetra.example.org", 200}, // HTTP_HOSTS
        {"other.lan:80", 200},
        {"evil.example", 421},
        {"evil.example" + port, 421},
        {"localhost.evil.example", 421},
        {"127.0.0.1.evil.example", 421},
        {"kavetra.example.org.evil", 421},
        {"localhost:http", 421},
        {"[::1", 421},
        {"[evil.example]", 421},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const auto answer = web.get("/api/status", {{"Host", c.host}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << answer->body;
    }
}

// Raw bytes go over a plain socket so the request line and headers reach the server as written.
// HTTP/1.0 without a Host is still answered 200.
TEST(StationHost, AnotherHttpVersionIsRefusedAsSuch) {
    WebStation web(1, QStringLiteral("0.02"));
    ASSERT_TRUE(web.waitUntilServing()) << web.station->err().toStdString();
    const struct {
        std::string request;
        std::string status;
    } cases[] = {
        {"GET / HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n", "505"},
        {"GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", "505"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", "431"},
        {"GET / HTTP/1.0\r\n\r\n", "200"},
        {"FOO / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 20));
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(web.httpPort));
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(c.request.data(), static_cast<qint64>(c.request.size()));
        QByteArray answer;
        // Reads in 100 ms slices until a line end arrives or the server closes, for at most 10 s;
        // the status line is all that is checked.
        waitFor(
            [&] {
                socket.waitForReadyRead(100);
                answer += socket.readAll();
                return answer.contains("\r\n") || socket.state() != QAbstractSocket::ConnectedState;
            },
            10000);
        // The answer is expected as HTTP/1.1 even to a 1.0 request or an unsupported version.
        EXPECT_TRUE(answer.startsWith(QByteArray::fromStdString("HTTP/1.1 " + c.status)))
            << answer.left(200).toStdString();
    }
}

} // namespace
} // namespace kavetra
