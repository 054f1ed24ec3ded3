#pragma once

#include <QList>
#include <QObject>
#include <QTcpServer>

#include <string>
#include <vector>

class QTcpSocket;
class QTextStream;
class QTimer;

namespace kavetra {

// Sends KISS frames, one per interval, to every client connected at that moment. With no client
// connected it waits, so that nothing is sent into the void; after the last frame it starts
// over when looping, and otherwise lets the clients read what was sent and finishes.
class ReplayServer : public QObject {
    Q_OBJECT
public:
    ReplayServer(std::vector<std::string> frames, int intervalMs, bool loop, QTextStream& out,
                 QObject* parent = nullptr);

    // Sends as fast as the connection carries the frames instead of one per interval: a client
    // gets more whenever less than a window of bytes waits for it. Only every 100000th frame
    // and the last are reported.
    void setFast(bool fast) { m_fast = fast; }

    // Stops sending, lets the clients read what was sent, and finishes.
    void stop() { finish(); }

    // False with the reason in errorString() when the port cannot be had.
    bool listen(quint16 port);
    QString errorString() const { return m_server->errorString(); }
    quint16 port() const { return m_server->serverPort(); }

signals:
    void finished();

private:
    void acceptClients();
    void sendNext();
    void pump();
    void finish();

    std::vector<std::string> m_frames;
    size_t m_next = 0;
    bool m_loop;
    bool m_fast = false;
    bool m_finishing = false;
    QTextStream& m_out;
    QTcpServer* m_server;
    QTimer* m_timer;
    QList<QTcpSocket*> m_clients;
};

} // namespace kavetra
