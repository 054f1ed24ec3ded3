/*
 * Keeps one TCP connection to the configured KISS server and turns the socket's events into state
 * codes and signals. open() and the reconnect timer both go through connectToServer, which aborts
 * whatever was there and starts a fresh attempt. socketStateChanged maps each Qt socket state to a
 * code. socketFailed records how the connection ended and arms the single-shot timer from
 * m_schedule. Every read goes straight to the reader.
 */
#include "live/KissClient.h"

#include "core/view/ConnectionStatus.h"

#include <QTcpSocket>
#include <QTimer>

namespace kavetra {

KissClient::KissClient(QObject* parent)
    : QObject(parent), m_clock([] { return std::chrono::steady_clock::now(); }),
      m_socket(new QTcpSocket(this)), m_reconnectTimer(new QTimer(this)) {
    m_socket->setObjectName(QStringLiteral("Winsock1"));
    m_reconnectTimer->setObjectName(QStringLiteral("ReconnectTimer"));
    m_reconnectTimer->setSingleShot(true);
    connect(m_socket, &QTcpSocket::readyRead, this, &KissClient::readSocket);
    connect(m_socket, &QTcpSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) { socketStateChanged(state); });
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { socketFailed(error); });
    connect(m_reconnectTimer, &QTimer::timeout, this, &KissClient::connectToServer);
}

ReconnectSchedule KissClient::scheduleFor(const KissClientSettings& settings) const {
    if (settings.alwaysReconnect) {
        // Example: alwaysReconnect with reconnectSeconds 0 starts at defaultAlwaysDelay, 5 s, and
        // with 30 starts at 30 s; either way stationLongestDelay is the longest delay.
        return ReconnectSchedule(settings.reconnectSeconds > 0 ? settings.reconnectSeconds
                                                               : defaultAlwaysDelay,
                                 ReconnectSchedule::stationLongestDelay);
    }
    return ReconnectSchedule(settings.reconnectSeconds);
}

void KissClient::setSettings(const KissClientSettings& settings) {
    m_settings = settings;
    m_schedule = scheduleFor(m_settings);
    // A schedule that allows no retry also cancels a timer already armed, so new settings stop
    // reconnection at once.
    if (!m_schedule.enabled()) {
        m_reconnectTimer->stop();
    }
}

void KissClient::setReadBufferSize(qint64 bytes) {
    m_socket->setReadBufferSize(bytes);
}

qint64 KissClient::readBufferSize() const {
    return m_socket->readBufferSize();
}

void KissClient::setClock(SteadyClock clock) {
    m_clock = std::move(clock);
}

QString KissClient::serverText() const {
    return m_settings.host.trimmed() + ':' + QString::number(m_settings.port);
}

QString KissClient::missingSettingsText(const KissClientSettings& settings) {
    const bool noHost = settings.host.trimmed().isEmpty();
    const bool noPort = settings.port < 1 || settings.port > 65535;
    if (noHost && noPort) {
        return QStringLiteral("TCP client: conf.ini names no TCP_SERVER and no TCP_PORT");
    }
    if (noHost) {
        return QStringLiteral("TCP client: conf.ini names no TCP_SERVER");
    }
    if (noPort) {
        return QStringLiteral("TCP client: conf.ini names no TCP_PORT (1 to 65535)");
    }
    return {};
}

void KissClient::setStateCode(int code) {
    if (code != m_stateCode) {
        m_stateCode = code;
        emit stateCodeChanged(code);
    }
}

bool KissClient::open() {
    m_open = true;
    m_reconnectTimer->stop();
    m_schedule.reset();
    connectToServer();
    // False means connectToServer emitted cannotConnect and tried nothing, so no socket failure
    // will arm a reconnect; the client still counts as open.
    return missingSettingsText(m_settings).isEmpty();
}

void KissClient::close() {
    // Cleared first: socketFailed returns early while m_open is false, so nothing raised after
    // this point can arm the timer again.
    m_open = false;
    m_reconnectTimer->stop();
    m_schedule.reset();
    m_connectedAt.reset();
    m_socket->abort();
    m_endState = StateClosed;
    setStateCode(StateClosed);
}

void KissClient::beaconDelivered() {
    m_schedule.reset();
}

void KissClient::connectToServer() {
    // m_endState goes back to closed before the settings check, so an earlier error stops showing
    // as soon as a new attempt begins.
    m_socket->abort();
    m_connectedAt.reset();
    m_endState = StateClosed;
    setStateCode(StateClosed);
    if (const QString missing = missingSettingsText(m_settings); !missing.isEmpty()) {
        // Nothing to try, now or later.
        m_endState = StateError;
        setStateCode(StateError);
        emit cannotConnect(missing);
        return;
    }
    m_socket->connectToHost(m_settings.host.trimmed(), static_cast<quint16>(m_settings.port));
}

void KissClient::socketStateChanged(int state) {
    switch (static_cast<QAbstractSocket::SocketState>(state)) {
    case QAbstractSocket::UnconnectedState:
        setStateCode(m_endState);
        break;
    case QAbstractSocket::HostLookupState:
        setStateCode(StateResolvingHost);
        break;
    case QAbstractSocket::ConnectingState:
        setStateCode(StateConnecting);
        break;
    case QAbstractSocket::ConnectedState:
        // The start time lets socketFailed tell a connection that lasted from one the server
        // dropped at once.
        m_connectedAt = m_clock();
        setStateCode(StateConnected);
        emit connected();
        break;
    case QAbstractSocket::BoundState:
        setStateCode(StateOpen);
        break;
    case QAbstractSocket::ListeningState:
        setStateCode(StateListening);
        break;
    case QAbstractSocket::ClosingState:
        setStateCode(StatePeerClosing);
        break;
    }
}

void KissClient::socketFailed(int error) {
    // The server closing the connection is no fault of ours: it shows as the peer closing.
    m_endState = error == QAbstractSocket::RemoteHostClosedError ? StatePeerClosing : StateError;
    setStateCode(m_endState);
    // Example: with steadyUptime at 60 s, a connection that ended after 90 s starts the delays
    // over, while one closed after 2 s keeps climbing the schedule.
    if (m_connectedAt && m_clock() - *m_connectedAt >= steadyUptime) {
        m_schedule.reset();
    }
    m_connectedAt.reset();
    // A closed client, or one whose reconnect timer already runs, arms nothing new and emits no
    // connectionLost.
    if (!m_open || m_reconnectTimer->isActive()) {
        return;
    }
    const std::optional<int> delay = m_schedule.nextDelay();
    if (delay) {
        // Example: a 30 s delay with the default 1000 ms second starts a 30000 ms timer; the
        // product is capped at 24 h so that it fits an int.
        m_reconnectTimer->start(static_cast<int>(
            std::min<long long>(*delay * m_secondLength.count(), 24LL * 3600 * 1000)));
    }
    emit connectionLost(m_socket->errorString(), delay);
}

void KissClient::readSocket() {
    // A handler may run an event loop, and bytes read meanwhile raise no new readyRead: take
    // everything before returning.
    while (m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->readAll();
        if (m_reader) {
            m_reader(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        }
    }
}

} // namespace kavetra
