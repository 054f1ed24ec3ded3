#pragma once

#include "model/ReadingContext.h"
#include "sources/LiveBeaconStream.h"
#include "sources/ReconnectSchedule.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <string_view>

class QTcpSocket;
class QTimer;

namespace kavetra {

// What the live feed needs from conf.ini and the program's place.
struct LiveFeedSettings {
    // TCP_SERVER; empty when conf.ini names none.
    QString host;
    // TCP_PORT, 1 to 65535; 0 when conf.ini names none (or none that is a port).
    int port = 0;
    // Where the daily KISS log goes: LOG_PATH, or the program's folder. Empty: the program's
    // folder.
    QString logFolder;
    // TCP_RECONNECT in seconds; 0 for no reconnection.
    int reconnectSeconds = 0;
};

// The live KISS-over-TCP feed: the TCP client `Winsock1`, the "TCP client" switch, the
// one-second status timer `Timer1`, and the road of each beacon into the store and the daily
// log. It knows no widget: the window binds its signals to the status label, the lamp, the
// status line and message boxes.
class LiveFeed : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Beacons are decoded into `context`, which must outlive the feed. The status timer runs
    // from here on, as at the window's start-up; the client stays closed until setSwitch(true).
    LiveFeed(ReadingContext context, LiveFeedSettings settings, QObject* parent = nullptr);

    // Host and port apply from the next connection, the rest at once.
    void setSettings(const LiveFeedSettings& settings);
    const LiveFeedSettings& settings() const { return m_settings; }

    // The UTC clock that stamps beacons and picks the daily log (tests set their own).
    void setClock(Clock clock);

    bool isSwitchedOn() const { return m_switchedOn; }

    // The client's state code, 0 to 9 (see ConnectionStatus.h).
    int stateCode() const { return m_stateCode; }

    // The status text of the current state code; emits lampColourChanged with its colour
    // (a code outside 0 to 9 gives an empty text and leaves the lamp alone).
    QString connectionStatus();

    // Handles one read of the socket: every beacon it completes is stamped, decoded, announced
    // and logged. Public so that a benchmark can drive it without a server.
    void receiveChunk(std::string_view read);

public slots:
    // The "TCP client" switch was clicked. Ticked: connect and start the status timer.
    // Unticked: close, show the status at once and stop the timer.
    void setSwitch(bool ticked);

signals:
    // The connection status text (`Label2`), once a second while the switch is ticked, and at
    // once when it is unticked or cannot connect for want of a server or port.
    void connectionStatusChanged(const QString& text);
    // The connection lamp's fill (`Shape10`), with every status text of a code 0 to 9.
    void lampColourChanged(const QColor& colour);
    // A beacon became record `recordCount` of the store (not emitted when the store is full).
    // Emitted before the beacon is logged; connect it directly (the default within the
    // window's thread) so that the counter, the navigator's maximum, showRecord(recordCount)
    // and selectChannel(selectedChannel) run before the log is written.
    void beaconDecoded(int recordCount);
    // "File Not Found", "File Already Open" or "Disk Not Ready": the log could not be written.
    // Emitted before the status line; the window shows it in a message box.
    void kissLogFailed(const QString& message);
    // A text for the status line (`Text4`): "<n> bytes has been added to <path>" after each
    // beacon, what is missing to connect, when the next connection attempt comes.
    void statusLineChanged(const QString& text);

private:
    void connectToServer();
    void readSocket();
    void socketStateChanged(int state);
    void socketFailed(int error);
    void handleBeacon(const LiveBeacon& beacon);
    void refreshStatus();

    ReadingContext m_context;
    LiveFeedSettings m_settings;
    Clock m_clock;
    QTcpSocket* m_socket;
    QTimer* m_timer;
    QTimer* m_reconnectTimer;
    LiveBeaconStream m_stream;
    ReconnectSchedule m_schedule;
    bool m_switchedOn = false;
    int m_stateCode = 0;
    // The state a connection ended in (error or closed by the server): it stays on show after
    // the socket is back to unconnected, until the next attempt or the switch is unticked.
    int m_endState = 0;
};

} // namespace kavetra
