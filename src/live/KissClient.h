#pragma once

#include "core/receive/ReconnectSchedule.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

class QTcpSocket;
class QTimer;

namespace kavetra {

struct KissClientSettings {
    // TCP_SERVER; empty when conf.ini names none.
    QString host;
    // TCP_PORT, 1 to 65535; anything else counts as none.
    int port = 0;
    // TCP_RECONNECT in seconds: the first delay before the next attempt. 0 or less: no
    // reconnection, unless alwaysReconnect.
    int reconnectSeconds = 0;
    // A station never gives up: it reconnects also without TCP_RECONNECT, first after
    // defaultAlwaysDelay seconds.
    bool alwaysReconnect = false;
};

// The client side of a KISS-over-TCP connection: connects, hands every read to its reader,
// reports its state as the state codes 0 to 9 (ConnectionStatus.h) and reconnects after the
// schedule's delays. The delay starts over only after a connection delivered a beacon
// (beaconDelivered) or stayed up for steadyUptime: a server that accepts and closes at once
// meets ever longer delays, up to five minutes (a station: one minute).
class KissClient : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultAlwaysDelay = 5;
    static constexpr std::chrono::seconds steadyUptime{60};

    using Reader = std::function<void(std::string_view read)>;
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    explicit KissClient(QObject* parent = nullptr);

    // Host and port apply from the next connection, the delays at once.
    void setSettings(const KissClientSettings& settings);
    const KissClientSettings& settings() const { return m_settings; }

    // Gets every read of the socket, in order, on the client's thread.
    void setReader(Reader reader) { m_reader = std::move(reader); }
    // The most one read takes from the socket (0, the default: all there is). With a limit,
    // a reader that falls behind leaves the rest in the system, and TCP slows the server down,
    // instead of the client taking tens of megabytes at once.
    void setReadBufferSize(qint64 bytes);
    qint64 readBufferSize() const;

    // The clock that measures how long a connection stayed up (tests set their own).
    void setClock(SteadyClock clock);
    // How long one second of a reconnection delay lasts (tests shorten it).
    void setSecondLength(std::chrono::milliseconds length) { m_secondLength = length; }

    // Connects (the delays start over); false when the settings name no server or port, which
    // reports cannotConnect and leaves the state at 9.
    bool open();
    // Closes and stops reconnecting; the state becomes 0.
    void close();
    bool isOpen() const { return m_open; }

    // The state code, 0 to 9.
    int stateCode() const { return m_stateCode; }

    // The connection delivered a beacon: the next delay is the first one again.
    void beaconDelivered();

    // "host:port".
    QString serverText() const;

    // What is missing to connect, or an empty text.
    static QString missingSettingsText(const KissClientSettings& settings);

signals:
    // A connection was made: what follows is a new stream.
    void connected();
    // The connection failed or ended (the socket's words); retryDelay is the wait before the
    // next attempt in seconds, none when there will be none.
    void connectionLost(const QString& reason, std::optional<int> retryDelay);
    // open() found no server or port to connect to.
    void cannotConnect(const QString& text);
    // A new state code.
    void stateCodeChanged(int stateCode);

private:
    void connectToServer();
    void readSocket();
    void socketStateChanged(int state);
    void socketFailed(int error);
    void setStateCode(int code);
    ReconnectSchedule scheduleFor(const KissClientSettings& settings) const;

    KissClientSettings m_settings;
    Reader m_reader;
    SteadyClock m_clock;
    std::chrono::milliseconds m_secondLength{1000};
    QTcpSocket* m_socket;
    QTimer* m_reconnectTimer;
    ReconnectSchedule m_schedule;
    bool m_open = false;
    int m_stateCode = 0;
    // The state a connection ended in (error or closed by the server): it stays on show after
    // the socket is back to unconnected, until the next attempt or close().
    int m_endState = 0;
    std::optional<std::chrono::steady_clock::time_point> m_connectedAt;
};

} // namespace kavetra
