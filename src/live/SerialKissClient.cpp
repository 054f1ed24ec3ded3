/*
 * Keeps a serial KISS device open while open() is in force. openDevice opens and configures the
 * port, readDevice hands each read to the reader, and failed closes the port and arms a
 * single-shot timer that calls openDevice again. m_open decides whether a failure schedules a
 * reopen, and m_connected tells whether the port is usable.
 */
#include "live/SerialKissClient.h"

#include <QSerialPort>
#include <QTimer>

#include <algorithm>

namespace kavetra {

SerialKissClient::SerialKissClient(QObject* parent)
    : QObject(parent), m_port(new QSerialPort(this)), m_reopenTimer(new QTimer(this)) {
    m_reopenTimer->setSingleShot(true);
    connect(m_reopenTimer, &QTimer::timeout, this, &SerialKissClient::openDevice);
    connect(m_port, &QSerialPort::readyRead, this, &SerialKissClient::readDevice);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // A device that went away (unplugged, the other end of a pseudo-terminal closed) is a
        // resource error; reads and timeouts that fail leave it open but useless as well.
        if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
            error == QSerialPort::UnknownError) {
            // failed() closes the port, so further errors from the same loss are ignored.
            if (m_port->isOpen()) {
                failed(m_port->errorString());
            }
        }
    });
    setSettings({});
}

SerialKissClient::~SerialKissClient() {
    // Cleared first, so nothing done while closing can make failed() arm the reopen timer.
    m_open = false;
    m_port->close();
}

void SerialKissClient::setSettings(const SerialKissSettings& settings) {
    m_settings = settings;
    m_schedule = ReconnectSchedule(std::max(m_settings.reconnectSeconds, 1),
                                   ReconnectSchedule::stationLongestDelay);
}

void SerialKissClient::open() {
    m_open = true;
    m_schedule.reset();
    openDevice();
}

void SerialKissClient::close() {
    m_open = false;
    m_reopenTimer->stop();
    m_connected = false;
    m_port->close();
}

void SerialKissClient::openDevice() {
    if (!m_open) {
        return;
    }
    m_port->close();
    m_port->setPortName(m_settings.device);
    if (!m_port->open(QIODevice::ReadOnly)) {
        failed(m_port->errorString());
        return;
    }
    // 8N1 without flow control: what TNCs speak in KISS mode.
    const bool set =
        m_port->setBaudRate(m_settings.baud) && m_port->setDataBits(QSerialPort::Data8) &&
        m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop) &&
        m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!set) {
        failed(m_port->errorString());
        return;
    }
    m_openedAt = std::chrono::steady_clock::now();
    m_connected = true;
    emit connected();
    // Bytes that came while the device was being set up raise no readyRead of their own.
    if (m_port->bytesAvailable() > 0) {
        readDevice();
    }
}

void SerialKissClient::failed(const QString& reason) {
    const bool wasConnected = m_connected;
    m_connected = false;
    m_port->close();
    // An open that lasted steadyUptime or more starts the delays again from the first.
    if (wasConnected && m_openedAt &&
        std::chrono::steady_clock::now() - *m_openedAt >= steadyUptime) {
        m_schedule.reset();
    }
    m_openedAt.reset();
    // After close(), or while a reopen is already pending, nothing is scheduled and nothing is
    // emitted.
    if (!m_open || m_reopenTimer->isActive()) {
        return;
    }
    const std::optional<int> delay = m_schedule.nextDelay();
    if (delay) {
        // The delay in seconds is scaled by m_secondLength and capped at one day: 5 seconds at
        // 1000 ms gives a 5000 ms timer.
        m_reopenTimer->start(static_cast<int>(
            std::min<long long>(*delay * m_secondLength.count(), 24LL * 3600 * 1000)));
    }
    // When the schedule gives no delay, the delay is empty and no timer runs.
    emit connectionLost(reason, delay);
}

void SerialKissClient::readDevice() {
    // isOpen is checked on each pass, so a reader that closes the client ends the loop.
    while (m_port->isOpen() && m_port->bytesAvailable() > 0) {
        const QByteArray bytes = m_port->readAll();
        if (m_reader && !bytes.isEmpty()) {
            m_reader(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        }
    }
}

} // namespace kavetra
