#pragma once

#include "core/receive/ReconnectSchedule.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

class QSerialPort;
class QTimer;

namespace kavetra {

struct SerialKissSettings {
    // The device's path: /dev/ttyUSB0, or better a /dev/serial/by-id/ name, which stays the same
    // when the device comes back as another ttyUSB.
    QString device;
    int baud = 9600;
    // The first delay before the device is opened again, in seconds (as TCP_RECONNECT).
    int reconnectSeconds = 5;
};

// A hardware TNC in KISS mode on a serial port (8 data bits, no parity, one stop bit, no flow
// control): opens the device, hands every read to its reader and, when the device goes away (a
// USB TNC unplugged) or cannot be opened, closes it and opens the path again after the delays
// of ReconnectSchedule, as the station's TCP client does (up to one minute; the delay starts
// over after a beacon or steadyUptime open). Qt Serial Port does not reopen by itself.
class SerialKissClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds steadyUptime{60};
    using Reader = std::function<void(std::string_view read)>;

    explicit SerialKissClient(QObject* parent = nullptr);
    ~SerialKissClient() override;

    void setSettings(const SerialKissSettings& settings);
    const SerialKissSettings& settings() const { return m_settings; }
    void setReader(Reader reader) { m_reader = std::move(reader); }
    // How long one second of a delay lasts (tests shorten it).
    void setSecondLength(std::chrono::milliseconds length) { m_secondLength = length; }

    // Opens the device now and keeps it open until close().
    void open();
    void close();
    bool isConnected() const { return m_connected; }
    // The device delivered a beacon: the next delay is the first one again.
    void beaconDelivered() { m_schedule.reset(); }

signals:
    // The device was opened: what follows is a new stream.
    void connected();
    // The device could not be opened or went away (the system's words); retryDelay is the wait
    // before it is opened again, in seconds.
    void connectionLost(const QString& reason, std::optional<int> retryDelay);

private:
    void openDevice();
    void readDevice();
    void failed(const QString& reason);

    SerialKissSettings m_settings;
    Reader m_reader;
    std::chrono::milliseconds m_secondLength{1000};
    QSerialPort* m_port;
    QTimer* m_reopenTimer;
    ReconnectSchedule m_schedule;
    bool m_open = false;
    bool m_connected = false;
    std::optional<std::chrono::steady_clock::time_point> m_openedAt;
};

} // namespace kavetra
