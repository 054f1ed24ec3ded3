#pragma once

#include "apps/station/PidFile.h"
#include "apps/station/StationMessages.h"
#include "apps/station/StationOptions.h"
#include "apps/station/StationStatus.h"
#include "apps/station/WaitingDrops.h"
#include "core/telemetry/DiagnosticLog.h"
#include "core/telemetry/RecordStore.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTimer;

namespace kavetra {

class ElementsFetch;
class ForwardService;
class JsonLogListener;
struct Configuration;
struct KissSource;
struct ListenAddress;
class LiveRoad;
struct LiveBeaconReport;
class PassWatch;
class SignalPipe;
class StationSources;
class StationWatch;

inline constexpr int stationExitFailure = 1;
inline constexpr int stationExitUsage = 2;
inline constexpr int stationExitNoStation = 3;
// --status: the state folder cannot be read (another user's station), so nobody can tell.
inline constexpr int stationExitUnknown = 4;

// In the state folder: each forwarding target's last answer, for --status.
inline constexpr const char* stationAnswerFile = "forwarding-answers";
// In the state folder: the last good answer of TLE_URL.
inline constexpr const char* stationElementsCopy = "elements.tle";

// --status: prints the report of the station in the state folder (without --state-dir: the
// user's default folder, then the installed service's); 0 when one runs, 3 when none, 4 when
// the folder cannot be read.
int printStationStatus(const StationOptions& options);

// The headless station: a KISS client that never gives up, the shared beacon road into the
// store (the newest 10000 records) and the daily KISS log, the JSON-lines log when asked for,
// one message line per event, the status for --status, and signals: SIGTERM and SIGINT end it,
// SIGHUP reopens the log files.
class Station : public QObject {
    Q_OBJECT
public:
    explicit Station(StationOptions options, QObject* parent = nullptr);
    ~Station() override;

    // The UTC clock of the road (tests set their own before start()); empty: the system's.
    void setClock(std::function<std::chrono::system_clock::time_point()> clock) {
        m_clock = std::move(clock);
    }
    // Off: SIGTERM, SIGINT and SIGHUP keep their usual effect (a station inside a test).
    void setCatchSignals(bool catchSignals) { m_catchSignals = catchSignals; }

    // The newest records (at most RecordStore::storeCapacity).
    const RecordStore& store() const { return m_store; }

    // Reads conf.ini, prepares the folders and connects. 0 when the station runs (the event
    // loop does the rest), else the exit status: 2 when conf.ini names no server or port, 1
    // when the state folder cannot be made or another station uses it.
    int start();

private:
    // The steps of start(), in their order. Those that return an int give 0 to go on, else
    // the exit status; each says why itself.
    // Reads conf.ini and the server to connect to.
    int readConfiguration(Configuration& configuration, std::vector<KissSource>& sources);
    // Makes the state and log folders, takes the process id file, reads the earlier counts.
    int prepareFolders(const Configuration& configuration);
    // The live road with its daily KISS log, and the JSON log when conf.ini asks for it.
    void buildRoad(const Configuration& configuration);
    // The copy of the elements fetched from TLE_URL (none without TLE_URL).
    std::filesystem::path fetchedElements(const Configuration& configuration) const;
    // The forwarding queues and their targets, on the road when any is configured.
    void startForwarding(const Configuration& configuration);
    // The JSON log's retries, the catch-up of the logs, the status file and the signals.
    void startTimers();
    // The KISS clients of the sources, not yet connecting.
    void makeSources(std::vector<KissSource> sources, const Configuration& configuration);
    // The web server on the address of --http-listen or HTTP_LISTEN (`listen`, none when
    // neither is given or it cannot listen yet: the station receives anyway).
    void startWatch(const Configuration& configuration, std::optional<ListenAddress>& listen);
    // The satellite's passes: followed on the road before the watch, whose snapshot shows them;
    // TLE_URL fetched into the state folder.
    void startPasses(const Configuration& configuration);
    // Makes the log folder again when it was removed and its parent is there.
    void ensureLogFolder();
    // The "started" message, and where the status page is.
    void sayStarted(const std::optional<ListenAddress>& listen);
    // Compares the daily KISS log with the JSON log and the queues and adds what they lack.
    void catchUp();
    void handleSignal(int signalNumber);
    void receiveRead(int source, std::string_view read);
    void noteBeacon(const LiveBeaconReport& report);
    void connectionLost(int source, const QString& reason, std::optional<int> retryDelay);
    void noteConnection(int source, bool connected, const std::string& reason = {});
    void retryJsonLog();
    void saveStatus();
    void stop(int signalNumber);
    // At a stop, what still waits for the log folder goes into the state folder, into files
    // named `stem` and the logs' endings.
    void rescueWaitingBeacons(const std::string& stem);
    void rescueWaitingJsonLines(const std::string& stem);

    StationOptions m_options;
    StationMessages m_messages;
    std::filesystem::path m_logFolder;
    std::filesystem::path m_stateFolder;
    QString m_serverText;

    RecordStore m_store;
    std::string m_receiveTime;
    DiagnosticLog m_diagnostics{0};
    LiveRoad* m_road = nullptr;
    StationSources* m_sources = nullptr;
    std::unique_ptr<JsonLogListener> m_jsonLog;
    std::unique_ptr<ForwardService> m_forwarding;
    SignalPipe* m_signals = nullptr;
    StationWatch* m_watch = nullptr;
    PassWatch* m_passes = nullptr;
    ElementsFetch* m_elementsFetch = nullptr;
    QTimer* m_statusTimer = nullptr;
    QTimer* m_jsonRetryTimer = nullptr;
    // Lets the JSON lines that wait out the duplicate window go.
    QTimer* m_jsonHoldTimer = nullptr;
    PidFile m_pidFile;

    std::function<std::chrono::system_clock::time_point()> m_clock;
    bool m_catchSignals = true;
    StationCounts m_counts;
    bool m_statusDirty = false;
    int m_quietSaves = 0;
    std::optional<std::filesystem::perms> m_logFolderMode;
    std::string m_pageUrl;
    std::string m_pageProblem;
    std::string m_jsonProblem;
    bool m_statusFailing = false;
    // Per source: connected now, and whether it ever was.
    std::vector<bool> m_connected;
    bool m_stopping = false;
    bool m_rescuing = false;
    WaitingDrops m_kissDrops{"beacon", "beacons"};
    WaitingDrops m_jsonDrops{"JSON line", "JSON lines"};
    // The beacon lines of the read being handled: said only after the road's commit, when the
    // beacons are on disk.
    std::vector<std::string> m_pendingLines;
    bool m_beaconInRead = false;
};

} // namespace kavetra
