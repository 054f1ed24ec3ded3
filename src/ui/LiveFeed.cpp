#include "ui/LiveFeed.h"

#include "model/BeaconDecoder.h"
#include "model/Conversions.h"
#include "sources/ConnectionStatus.h"
#include "sources/KissLogWriter.h"
#include "ui/Lamp.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <filesystem>

namespace kavetra {

namespace {

constexpr int statusInterval = 1000;

std::filesystem::path folderPath(const QString& folder) {
    const QString chosen = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    return std::filesystem::path(QFile::encodeName(chosen).toStdString());
}

QString missingSettingsText(const LiveFeedSettings& settings) {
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

} // namespace

LiveFeed::LiveFeed(ReadingContext context, LiveFeedSettings settings, QObject* parent)
    : QObject(parent), m_context(context), m_settings(std::move(settings)),
      m_clock([] { return std::chrono::system_clock::now(); }), m_socket(new QTcpSocket(this)),
      m_timer(new QTimer(this)), m_reconnectTimer(new QTimer(this)),
      m_schedule(m_settings.reconnectSeconds) {
    m_socket->setObjectName(QStringLiteral("Winsock1"));
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_reconnectTimer->setObjectName(QStringLiteral("ReconnectTimer"));
    m_reconnectTimer->setSingleShot(true);

    connect(m_socket, &QTcpSocket::readyRead, this, &LiveFeed::readSocket);
    connect(m_socket, &QTcpSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) { socketStateChanged(state); });
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { socketFailed(error); });
    connect(m_timer, &QTimer::timeout, this, &LiveFeed::refreshStatus);
    connect(m_reconnectTimer, &QTimer::timeout, this, &LiveFeed::connectToServer);

    m_timer->setInterval(statusInterval);
    m_timer->start();
}

void LiveFeed::setSettings(const LiveFeedSettings& settings) {
    m_settings = settings;
    m_schedule = ReconnectSchedule(m_settings.reconnectSeconds);
    if (!m_schedule.enabled()) {
        m_reconnectTimer->stop();
    }
}

void LiveFeed::setClock(Clock clock) {
    m_clock = std::move(clock);
}

QString LiveFeed::connectionStatus() {
    const ConnectionStatus status = connectionStatusOf(m_stateCode);
    if (status.lamp) {
        emit lampColourChanged(toQColor(*status.lamp));
    }
    return QString::fromLatin1(status.text.data(), static_cast<qsizetype>(status.text.size()));
}

void LiveFeed::refreshStatus() {
    emit connectionStatusChanged(connectionStatus());
}

void LiveFeed::setSwitch(bool ticked) {
    m_switchedOn = ticked;
    m_reconnectTimer->stop();
    m_schedule.reset();
    if (ticked) {
        connectToServer();
        m_timer->start();
        return;
    }
    m_socket->abort();
    m_stream.reset();
    m_endState = StateClosed;
    m_stateCode = StateClosed;
    refreshStatus();
    m_timer->stop();
}

void LiveFeed::connectToServer() {
    m_socket->abort();
    m_stream.reset();
    m_endState = StateClosed;
    m_stateCode = StateClosed;
    if (const QString missing = missingSettingsText(m_settings); !missing.isEmpty()) {
        // Nothing to try, now or later: say so at once rather than after the next tick.
        m_stateCode = StateError;
        m_endState = StateError;
        refreshStatus();
        emit statusLineChanged(missing);
        return;
    }
    m_socket->connectToHost(m_settings.host.trimmed(), static_cast<quint16>(m_settings.port));
}

void LiveFeed::socketStateChanged(int state) {
    switch (static_cast<QAbstractSocket::SocketState>(state)) {
    case QAbstractSocket::UnconnectedState:
        m_stateCode = m_endState;
        break;
    case QAbstractSocket::HostLookupState:
        m_stateCode = StateResolvingHost;
        break;
    case QAbstractSocket::ConnectingState:
        m_stateCode = StateConnecting;
        break;
    case QAbstractSocket::ConnectedState:
        m_stateCode = StateConnected;
        m_schedule.reset();
        break;
    case QAbstractSocket::BoundState:
        m_stateCode = StateOpen;
        break;
    case QAbstractSocket::ListeningState:
        m_stateCode = StateListening;
        break;
    case QAbstractSocket::ClosingState:
        m_stateCode = StatePeerClosing;
        break;
    }
}

void LiveFeed::socketFailed(int error) {
    // The server closing the connection is no fault of ours: it shows as the peer closing.
    m_endState = error == QAbstractSocket::RemoteHostClosedError ? StatePeerClosing : StateError;
    m_stateCode = m_endState;
    if (!m_switchedOn || m_reconnectTimer->isActive()) {
        return;
    }
    if (const std::optional<int> delay = m_schedule.nextDelay()) {
        m_reconnectTimer->start(*delay * 1000);
        emit statusLineChanged(
            QStringLiteral("TCP client: %1 (%2); next attempt in %3 s")
                .arg(m_socket->errorString())
                .arg(m_settings.host.trimmed() + ':' + QString::number(m_settings.port))
                .arg(*delay));
    }
}

void LiveFeed::readSocket() {
    // A message box of the log runs its own event loop, and bytes read meanwhile raise no new
    // readyRead: take everything before returning.
    while (m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->readAll();
        receiveChunk(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
}

void LiveFeed::receiveChunk(std::string_view read) {
    for (const LiveBeacon& beacon : m_stream.receive(read)) {
        handleBeacon(beacon);
    }
}

void LiveFeed::handleBeacon(const LiveBeacon& beacon) {
    m_context.receiveTimeText = utcClockText(m_clock());
    m_context.receiveTimeText += " UTC";
    // The record is stored and shown before the log is touched, so that a failing log never
    // loses it.
    const bool stored = decodeBeacon(beacon.payload, m_context) != DecodeStatus::StoreFull;
    if (stored) {
        emit beaconDecoded(m_context.store.recordCount());
    }
    // The day of the log is the day of logging, not of the receive time.
    const KissLogResult logged = appendToKissLog(folderPath(m_settings.logFolder), beacon.received,
                                                 m_context.receiveTimeText, m_clock());
    if (const std::string_view message = logged.failureMessage(); !message.empty()) {
        emit kissLogFailed(
            QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size())));
    }
    QString status = QFile::decodeName(QByteArray::fromStdString(logged.statusText));
    if (!stored) {
        status += QStringLiteral(" - the record store is full (%1 records): beacon not stored")
                      .arg(RecordStore::storeCapacity);
    }
    emit statusLineChanged(status);
}

} // namespace kavetra
