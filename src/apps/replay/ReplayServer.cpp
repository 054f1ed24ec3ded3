/*
 * Serves frames to local TCP clients in one of two modes. In paced mode, a QTimer calls sendNext
 * once per interval; in fast mode, pump writes until some client has fastWindow bytes waiting,
 * then resumes on bytesWritten. acceptClients starts the chosen mode when clients arrive, and both
 * modes share m_next. finish runs only once: it closes the listener and emits finished after the
 * last client has gone. setFast takes effect for clients that connect after it is called.
 */
#include "ReplayServer.h"

#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

namespace kavetra {

namespace {

// What may wait in a client's buffer before a fast replay waits for it to drain.
constexpr qint64 fastWindow = 256 * 1024;

} // namespace

ReplayServer::ReplayServer(std::vector<std::string> frames, int intervalMs, bool loop,
                           QTextStream& out, QObject* parent)
    : QObject(parent), m_frames(std::move(frames)), m_loop(loop), m_out(out),
      m_server(new QTcpServer(this)), m_timer(new QTimer(this)) {
    // An interval of 0 gives a timer that fires on each pass of the event loop.
    m_timer->setInterval(intervalMs);
    connect(m_server, &QTcpServer::newConnection, this, &ReplayServer::acceptClients);
    connect(m_timer, &QTimer::timeout, this, &ReplayServer::sendNext);
}

bool ReplayServer::listen(quint16 port) {
    // Bound to the loopback address only; with port 0 the system picks the port, which port() then
    // reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

void ReplayServer::acceptClients() {
    // One newConnection signal may cover several waiting clients, so every pending one is taken.
    while (QTcpSocket* client = m_server->nextPendingConnection()) {
        m_clients.append(client);
        m_out << "client connected from port " << client->peerPort() << Qt::endl;
        // deleteLater is used because the socket is still emitting this signal. Once the last
        // client leaves, the timer stops and the replay waits at m_next until acceptClients
        // restarts it.
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            m_clients.removeOne(client);
            client->deleteLater();
            m_out << "client disconnected" << Qt::endl;
            if (m_clients.isEmpty()) {
                m_timer->stop();
            }
        });
        // Whatever a client sends is of no interest; read it so that it does not pile up.
        connect(client, &QTcpSocket::readyRead, client, [client] { client->readAll(); });
        // Each fast client's drained bytes call pump again, which is how fast sending resumes
        // after a full buffer.
        if (m_fast) {
            connect(client, &QTcpSocket::bytesWritten, this, &ReplayServer::pump);
        }
    }
    if (m_fast) {
        pump();
        return;
    }
    // A running timer means clients are already being served; a newcomer simply joins the ongoing
    // schedule.
    if (!m_timer->isActive()) {
        // The first client gets the next frame at once rather than an interval later.
        sendNext();
        // The timer is not started when sendNext has just sent the last frame of a run that does
        // not loop.
        if (!m_clients.isEmpty() && m_next < m_frames.size()) {
            m_timer->start();
        }
    }
}

void ReplayServer::sendNext() {
    if (m_clients.isEmpty()) {
        m_timer->stop();
        return;
    }
    // Past the end of a run that does not loop there is nothing left to send, and finish has
    // already run.
    if (m_next >= m_frames.size()) {
        return;
    }
    const std::string& frame = m_frames[m_next];
    const QByteArray bytes(frame.data(), static_cast<qsizetype>(frame.size()));
    for (QTcpSocket* client : std::as_const(m_clients)) {
        client->write(bytes);
    }
    ++m_next;
    // m_next is counted after the increment, so the first frame reads "frame 1 of N".
    m_out << "frame " << m_next << " of " << m_frames.size() << " (" << bytes.size()
          << " bytes) sent to " << m_clients.size()
          << (m_clients.size() == 1 ? " client" : " clients") << Qt::endl;
    if (m_next == m_frames.size()) {
        if (m_loop) {
            m_next = 0;
        } else {
            finish();
        }
    }
}

void ReplayServer::pump() {
    // Before each frame every client is checked, so the slowest client holds all of them back once
    // it has 256 KiB waiting.
    while (!m_finishing && !m_clients.isEmpty() && m_next < m_frames.size()) {
        for (QTcpSocket* client : std::as_const(m_clients)) {
            if (client->bytesToWrite() >= fastWindow) {
                return;
            }
        }
        const std::string& frame = m_frames[m_next];
        for (QTcpSocket* client : std::as_const(m_clients)) {
            client->write(frame.data(), static_cast<qint64>(frame.size()));
        }
        ++m_next;
        // With a million frames, this reports frames 100000, 200000 and so on, plus the last one.
        if (m_next % 100000 == 0 || m_next == m_frames.size()) {
            m_out << "frame " << m_next << " of " << m_frames.size() << " sent to "
                  << m_clients.size() << (m_clients.size() == 1 ? " client" : " clients")
                  << Qt::endl;
        }
        if (m_next == m_frames.size()) {
            if (m_loop) {
                m_next = 0;
            } else {
                finish();
            }
        }
    }
}

void ReplayServer::finish() {
    // Both stop() and the end of the frames lead here; the flag makes a second call do nothing.
    if (m_finishing) {
        return;
    }
    m_finishing = true;
    m_timer->stop();
    m_server->close();
    if (m_clients.isEmpty()) {
        emit finished();
        return;
    }
    // disconnectFromHost sends what is still buffered before it closes.
    // A client may disconnect at once, which takes it out of m_clients: go over a copy.
    const QList<QTcpSocket*> clients = m_clients;
    for (QTcpSocket* client : clients) {
        // acceptClients' handler was connected earlier and Qt runs slots in connection order, so
        // the client is already removed when this emptiness check runs.
        connect(client, &QTcpSocket::disconnected, this, [this] {
            if (m_clients.isEmpty()) {
                emit finished();
            }
        });
        client->disconnectFromHost();
    }
}

} // namespace kavetra
