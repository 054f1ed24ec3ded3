/*
 * Runs a loopback HTTP or HTTPS peer whose replies a test scripts one request at a time, and keeps
 * what arrived so the test can check it. HttpPeer listens on a port the system picks. accept hands
 * each new socket to readFrom, which buffers bytes per socket and cuts out whole requests by
 * header end and Content-Length. For each request it asks the Script for an Action, using a
 * 1-based number, records the request with that action, and then writes a reply, aborts the
 * connection, or parks the socket in m_hanging. Nothing happens unless the Qt event loop runs,
 * which waitFor drives.
 */
#pragma once

// A small HTTP(S) server on 127.0.0.1 for the forwarding tests: it answers each request as a
// script says (an HTTP status, a dropped connection, or silence) and keeps what it was sent.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <string>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kavetra::test {

// Runs the event loop until `done` holds or `limitMs` passed; whether it holds.
template <typename Condition> bool waitFor(Condition done, int limitMs = 60000) {
    // The limit is checked before each pass, so a condition that turns true just after the limit
    // still reports false; each pass lets events run for at most 20 ms.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Accepted sockets are parented to the peer, so destroying it also closes every connection it
// still holds.
class HttpPeer : public QObject {
public:
    // Answer writes a response; Drop aborts the connection without one; Hang keeps the connection
    // open, never replies and ignores any later bytes.
    enum class Act { Answer, Drop, Hang };
    struct Action {
        Act act = Act::Answer;
        // 201 is what an Action built without arguments answers with; drop() and hang() set 0,
        // which accepted() never counts.
        int status = 201;
        QByteArray body;
        // Sent verbatim as a Retry-After header when not empty.
        QByteArray retryAfter;
    };
    static Action answer(int status, QByteArray body = {}, QByteArray retryAfter = {}) {
        return {Act::Answer, status, std::move(body), std::move(retryAfter)};
    }
    static Action drop() { return {Act::Drop, 0, {}, {}}; }
    static Action hang() { return {Act::Hang, 0, {}, {}}; }
    struct Request {
        QByteArray method;
        QByteArray path;
        std::map<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        // The Action the script chose for this request, kept so that a test can match each request
        // to what it got back.
        Action action;
    };
    // The answer to request n (counted from 1).
    using Script = std::function<Action(int n, const Request& request)>;

    // TLS when a certificate and key are given.
    explicit HttpPeer(Script script, const QSslCertificate& certificate = QSslCertificate(),
                      const QSslKey& key = QSslKey())
        : m_script(std::move(script)) {
        // A null certificate, such as the empty one selfSignedCertificate returns on failure,
        // makes the peer plain HTTP.
        if (!certificate.isNull()) {
            auto server = std::make_unique<QSslServer>();
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setLocalCertificate(certificate);
            tls.setPrivateKey(key);
            tls.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(tls);
            // Handshake and verification errors are only counted here; tests read the count
            // through tlsFailures.
            connect(server.get(), &QSslServer::errorOccurred, this,
                    [this](QSslSocket*, QAbstractSocket::SocketError) { ++m_tlsFailures; });
            connect(server.get(), &QSslServer::peerVerifyError, this,
                    [this](QSslSocket*, const QSslError&) { ++m_tlsFailures; });
            m_server = std::move(server);
            connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
                    &HttpPeer::accept);
        } else {
            m_server = std::make_unique<QTcpServer>();
            connect(m_server.get(), &QTcpServer::newConnection, this, &HttpPeer::accept);
        }
        // Port 0 lets the system choose a free loopback port, and port() reads back the one it
        // chose.
        m_server->listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server->serverPort(); }
    QString url(const QString& path, bool tls = false) const {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(port())
            .arg(path);
    }
    const std::vector<Request>& requests() const { return m_requests; }
    // The requests answered with a 2xx.
    std::vector<Request> accepted() const {
        std::vector<Request> list;
        for (const Request& request : m_requests) {
            // Integer division keeps 200 to 299: 204/100 is 2 and 301/100 is 3. Drop and Hang
            // carry status 0 and already fail the act test.
            if (request.action.act == Act::Answer && request.action.status / 100 == 2) {
                list.push_back(request);
            }
        }
        return list;
    }
    int tlsFailures() const { return m_tlsFailures; }
    // Closes every connection that was left hanging.
    void releaseHanging() {
        // A QPointer becomes null once its socket has been deleted after disconnecting, so only
        // sockets that still exist are aborted.
        for (const QPointer<QTcpSocket>& socket : m_hanging) {
            if (socket) {
                socket->abort();
            }
        }
        m_hanging.clear();
    }

private:
    void accept() {
        // Drains the whole queue, since one signal may stand for several waiting connections.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            // A buffer per socket, shared with the readyRead lambda, so a request that arrives
            // over several reads builds up in one place for as long as the connection lasts.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket, buffer] { readFrom(socket, *buffer); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Reads once right away, in case bytes arrived before readyRead was connected.
            readFrom(socket, *buffer);
        }
    }

    void readFrom(QTcpSocket* socket, QByteArray& buffer) {
        // A hung socket stays silent: later bytes on it are neither read nor answered.
        if (m_hanging.contains(socket)) {
            return;
        }
        buffer += socket->readAll();
        // Loops so that several requests sent back to back on one connection are each answered, in
        // order.
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            Request request;
            // Splits on LF only; trimmed() on each part removes the CR left at the end of every
            // line.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // colon > 0 skips lines with no colon or with an empty name; a header that appears
                // twice keeps its last value.
                if (colon > 0) {
                    request.headers[lines[i].left(colon).trimmed().toLower()] =
                        lines[i].mid(colon + 1).trimmed();
                }
            }
            // A missing or unparsable Content-Length reads as 0, which means no body.
            const qsizetype length =
                request.headers[QByteArrayLiteral("content-length")].toLongLong();
            // Example: a header end at 100 with Content-Length 20 needs 124 bytes. The body is
            // bytes 104 to 123 and those 124 bytes are then removed; with fewer bytes, it waits
            // for the next readyRead.
            if (buffer.size() < end + 4 + length) {
                return;
            }
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            // The number is the count before this push plus one, so the first request is 1.
            request.action = m_script(static_cast<int>(m_requests.size()) + 1, request);
            m_requests.push_back(request);
            const Action& action = request.action;
            if (action.act == Act::Drop) {
                socket->abort();
                return;
            }
            if (action.act == Act::Hang) {
                m_hanging.push_back(socket);
                return;
            }
            // Every status gets the same reason phrase, "Status"; clients go by the number.
            QByteArray answer = "HTTP/1.1 " + QByteArray::number(action.status) + " Status\r\n";
            answer += "Content-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(action.body.size()) + "\r\n";
            if (!action.retryAfter.isEmpty()) {
                answer += "Retry-After: " + action.retryAfter + "\r\n";
            }
            answer += "\r\n" + action.body;
            socket->write(answer);
        }
    }

    Script m_script;
    // Holds either a QSslServer or a QTcpServer, used through the base type.
    std::unique_ptr<QTcpServer> m_server;
    // Every request in arrival order, including dropped and hung ones.
    std::vector<Request> m_requests;
    // Closed ones go away by themselves.
    QList<QPointer<QTcpSocket>> m_hanging;
    // TLS errors and peer-verify errors are added into one count.
    int m_tlsFailures = 0;
};

// A self-signed certificate for 127.0.0.1 made by the openssl tool; empty when it fails.
inline std::pair<QSslCertificate, QSslKey> selfSignedCertificate(const QString& folder) {
    const QString certFile = folder + QStringLiteral("/peer-cert.pem");
    const QString keyFile = folder + QStringLiteral("/peer-key.pem");
    QProcess openssl;
    // -nodes leaves the key unencrypted, so QSslKey below reads it without a pass phrase; the IP
    // subjectAltName matches URLs that use 127.0.0.1.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), certFile});
    // Waits up to a minute; a missing openssl program, a timeout or a non-zero exit gives a null
    // certificate and key.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        return {QSslCertificate(), QSslKey()};
    }
    QFile cert(certFile);
    QFile key(keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        return {QSslCertificate(), QSslKey()};
    }
    return {QSslCertificate(&cert, QSsl::Pem), QSslKey(&key, QSsl::Rsa, QSsl::Pem)};
}

// One field of a posted form (application/x-www-form-urlencoded), decoded; empty when absent.
inline std::string formField(QByteArray body, const QByteArray& name) {
    // body is taken by value because replace changes it. '+' becomes a space before
    // percent-decoding, so an encoded %2B stays a plus: for "a=1&note=x+y%2Bz", the field note is
    // "x y+z".
    for (const QByteArray& pair : body.replace('+', ' ').split('&')) {
        // The '=' in the prefix keeps "note" from matching "notes=..."; the first matching pair
        // wins.
        if (pair.startsWith(name + "=")) {
            return QByteArray::fromPercentEncoding(pair.mid(name.size() + 1)).toStdString();
        }
    }
    return {};
}

} // namespace kavetra::test
