#pragma once

#include "core/telemetry/ReadingContext.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <string_view>

class QTimer;

namespace kavetra {

class KissClient;
class LiveRoad;
struct LiveBeaconReport;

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

// The window's live KISS-over-TCP feed: the "TCP client" switch and the one-second status timer
// `Timer1` over the shared KISS client and beacon road (src/live). It knows no widget: the
// window binds its signals to the status label, the lamp, the status line and message windows.
class LiveFeed : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Beacons are decoded into `context`, which must outlive the feed. The status timer runs
    // from here on, as at the window's start-up; the client stays closed until setSwitch(true).
    LiveFeed(ReadingContext context, LiveFeedSettings settings, QObject* parent = nullptr);
    ~LiveFeed() override;

    // Host and port apply from the next connection, the rest at once.
    void setSettings(const LiveFeedSettings& settings);
    const LiveFeedSettings& settings() const { return m_settings; }

    // The UTC clock that stamps beacons and picks the daily log (tests set their own).
    void setClock(Clock clock);

    bool isSwitchedOn() const { return m_switchedOn; }

    // The client's state code, 0 to 9 (see ConnectionStatus.h).
    int stateCode() const;

    // The status text of the current state code; emits lampColourChanged with its colour
    // (a code outside 0 to 9 gives an empty text and leaves the lamp alone).
    QString connectionStatus();

    // Handles one read of the socket: every beacon it completes is stamped, decoded, announced
    // and logged. Public so that a benchmark can drive it without a server.
    void receiveChunk(std::string_view read);

    // Beacons received but not yet in the log, because it could not be written.
    qsizetype waitingCount() const;
    // Writes them into `file` (appended, created when needed); the failure's words, or an
    // empty text when all are written.
    QString writeWaitingTo(const QString& file);

    KissClient* client() const { return m_client; }
    LiveRoad* road() const { return m_road; }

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
    // Emitted before the beacon is logged.
    void beaconDecoded(int recordCount);
    // The log could not be written: once per failure episode, with the path and the system's
    // reason. Reception goes on; the window shows it in a message window that does not block.
    void kissLogFailed(const QString& message);
    // The first beacon that the full store refused (again once the store had room in between).
    void storeFullNoticed(const QString& message);
    // A text for the status line (`Text4`): "<n> bytes has been added to <path>" after each
    // beacon, how many beacons wait for the log, what is missing to connect, when the next
    // connection attempt comes. The whole text: the window may shorten it for show.
    void statusLineChanged(const QString& text);
    // The number of beacons waiting for the log changed.
    void waitingCountChanged(qsizetype waiting);

private:
    void beaconHandled(const LiveBeaconReport& report);
    void refreshStatus();

    LiveFeedSettings m_settings;
    KissClient* m_client;
    LiveRoad* m_road;
    QTimer* m_timer;
    bool m_switchedOn = false;
    bool m_storeFullShown = false;
};

// The status line's text for one beacon.
QString liveStatusText(const LiveBeaconReport& report);

} // namespace kavetra
