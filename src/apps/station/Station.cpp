#include "apps/station/Station.h"

#include "apps/station/DailyLogCatchUp.h"
#include "apps/station/JsonLogListener.h"
#include "apps/station/SignalPipe.h"
#include "apps/station/StationPaths.h"
#include "apps/station/StationWatch.h"
#include "core/config/ConfigLocation.h"
#include "core/config/ListenAddress.h"
#include "core/telemetry/Conversions.h"
#include "kavetra/Version.h"
#include "live/ForwardService.h"
#include "live/KissClient.h"
#include "live/LiveRoad.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace kavetra {

namespace {

// The status file is written at most this often (and when the station ends).
constexpr int statusInterval = 1000;
constexpr int jsonRetryInterval = 10000;
constexpr qint64 readBufferBytes = 64 * 1024;

QString qtPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

std::string text(const QString& qt) {
    return qt.toLocal8Bit().toStdString();
}

} // namespace

int printStationStatus(const StationOptions& options) {
    const std::filesystem::path stateFolder =
        stationStateFolder(options.stateDir, currentStationEnvironment());
    if (stateFolder.empty()) {
        std::fputs("kavetra-station: no state folder: give --state-dir or set HOME\n", stderr);
        return stationExitFailure;
    }
    const StatusReport report = readStatusReport(stateFolder, std::chrono::system_clock::now());
    std::fputs(("state folder: " + stateFolder.string() + "\n").c_str(), stdout);
    std::fputs(statusReportText(report).c_str(), stdout);
    return report.station ? 0 : stationExitNoStation;
}

Station::Station(StationOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    // A station runs for months: older records leave the store, the logs keep everything.
    m_store.setKeepNewest(true);
}

Station::~Station() {
    if (m_road != nullptr && m_jsonLog) {
        m_road->road().removeListener(m_jsonLog.get());
    }
    if (m_road != nullptr && m_forwarding) {
        m_road->road().removeListener(m_forwarding.get());
    }
    if (m_road != nullptr && m_watch != nullptr) {
        m_road->road().removeListener(m_watch);
    }
}

int Station::start() {
    Configuration configuration;
    KissClientSettings settings;
    if (const int status = readConfiguration(configuration, settings); status != 0) {
        return status;
    }
    if (const int status = prepareFolders(configuration); status != 0) {
        return status;
    }
    buildRoad(configuration);
    startForwarding(configuration);
    startTimers();
    makeClient(settings);
    std::optional<ListenAddress> listen;
    if (const int status = startWatch(configuration, listen); status != 0) {
        return status;
    }
    sayStarted(listen);
    m_client->open();
    m_watch->ready();
    return 0;
}

int Station::readConfiguration(Configuration& configuration, KissClientSettings& settings) {
    std::optional<std::filesystem::path> named;
    if (m_options.configPath) {
        named = std::filesystem::path(*m_options.configPath);
    }
    const std::vector<std::filesystem::path> candidates =
        configCandidates(named, QCoreApplication::applicationDirPath().toStdString(),
                         std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    configuration = loadConfiguration(candidates);
    if (!configuration.unreadable.empty()) {
        // A station on defaults would only fail for a missing server, hiding the real cause.
        m_messages.error("cannot read conf.ini " + configuration.unreadable);
        return stationExitFailure;
    }
    for (const std::string& problem : configuration.problems) {
        m_messages.warning(problem);
    }

    settings.host = QString::fromStdString(configuration.tcpServer).trimmed();
    settings.port = configuration.tcpPort.value_or(0);
    settings.reconnectSeconds = configuration.reconnectSeconds > 0 ? configuration.reconnectSeconds
                                                                   : KissClient::defaultAlwaysDelay;
    settings.alwaysReconnect = true;
    if (KissClient::missingSettingsText(settings).isEmpty()) {
        return 0;
    }
    const bool noHost = settings.host.isEmpty();
    const bool noPort = !configuration.tcpPort;
    if (configuration.file.empty()) {
        std::string places;
        for (const std::filesystem::path& candidate : candidates) {
            places += (places.empty() ? "" : ", ") + candidate.string();
        }
        m_messages.error("no conf.ini found (looked for " + places +
                         "): nothing to connect to; it needs TCP_SERVER and TCP_PORT");
        return stationExitUsage;
    }
    m_messages.error(std::string("conf.ini names no ") +
                     (noHost && noPort ? "TCP_SERVER and no TCP_PORT"
                      : noHost         ? "TCP_SERVER"
                                       : "TCP_PORT (1 to 65535)") +
                     ": nothing to connect to");
    return stationExitUsage;
}

int Station::prepareFolders(const Configuration& configuration) {
    const StationEnvironment environment = currentStationEnvironment();
    m_stateFolder = stationStateFolder(m_options.stateDir, environment);
    if (const std::string why = makeFolder(m_stateFolder); !why.empty()) {
        m_messages.error("cannot create the state folder " + m_stateFolder.string() + ": " + why);
        return stationExitFailure;
    }
    if (!m_pidFile.acquire(m_stateFolder)) {
        m_messages.error(m_pidFile.error());
        return stationExitFailure;
    }
    m_logFolder = stationLogFolder(m_options.logPath, configuration.logFolder, environment);
    if (m_logFolder.empty()) {
        // Without HOME there is no default; the working folder is no place for months of logs.
        m_messages.error("no log folder: give --log-path or LOG_PATH, or set HOME");
        return stationExitFailure;
    }
    if (const std::string why = makeFolder(m_logFolder); !why.empty()) {
        // Reception goes on; the beacons wait until the folder can be written.
        m_messages.error("cannot create the log folder " + m_logFolder.string() + ": " + why +
                         "; beacons wait until it can be written");
    }
    // Today's count goes on from an earlier run of the same day.
    m_counts = readStatusFile(m_stateFolder);
    m_counts.connected = false;
    m_counts.connectionSince.clear();
    return 0;
}

void Station::buildRoad(const Configuration& configuration) {
    m_road = new LiveRoad(ReadingContext{m_store, m_receiveTime, m_diagnostics},
                          qtPath(m_logFolder), this);
    if (m_clock) {
        m_road->setClock(m_clock);
    }
    connect(m_road, &LiveRoad::beaconHandled, this, &Station::noteBeacon);
    connect(m_road, &LiveRoad::logFailureBegan, this,
            [this](const QString& path, const QString& reason, const QString&) {
                m_messages.error("cannot write the KISS log " + text(path) + ": " + text(reason) +
                                 "; beacons wait and are written later");
            });
    connect(m_road, &LiveRoad::logWritesAgain, this, [this](qulonglong dropped) {
        if (m_rescuing) {
            return; // the waiting beacons went into the state folder, not the log
        }
        m_messages.info("the KISS log is written again, waiting beacons included");
        if (const auto line = m_kissDrops.endEpisode(dropped)) {
            m_messages.warning(*line);
        }
        // The JSON lines follow the KISS log at once, not at their next retry.
        if (m_jsonLog) {
            m_jsonLog->retry();
        }
    });
    if (configuration.jsonLog) {
        m_jsonLog = std::make_unique<JsonLogListener>(
            m_logFolder,
            [this](const std::string& path, const std::string& reason) {
                m_messages.error("cannot write the JSON log " + path + ": " + reason +
                                 "; lines wait and are written later");
                m_jsonRetryTimer->start();
            },
            [this](long long dropped) {
                m_messages.info("the JSON log is written again, waiting lines included");
                if (const auto line =
                        m_jsonDrops.endEpisode(static_cast<unsigned long long>(dropped))) {
                    m_messages.warning(*line);
                }
                m_jsonRetryTimer->stop();
            });
        m_road->road().addListener(m_jsonLog.get());
    }
}

void Station::startForwarding(const Configuration& configuration) {
    // Forwarding to the SatNOGS DB and InfluxDB: durable queues in the state folder, so that
    // an outage, a restart or a kill loses nothing.
    m_forwarding = std::make_unique<ForwardService>(configuration, m_stateFolder);
    connect(m_forwarding.get(), &ForwardService::logLine, this,
            [this](const QString& line, bool problem) {
                if (problem) {
                    m_messages.warning(text(line));
                } else {
                    m_messages.info(text(line));
                }
            });
    m_forwarding->setAnswerFile(m_stateFolder / stationAnswerFile);
    m_forwarding->start();
    if (m_forwarding->enabled()) {
        m_road->road().addListener(m_forwarding.get());
    }
}

void Station::startTimers() {
    m_jsonRetryTimer = new QTimer(this);
    m_jsonRetryTimer->setInterval(jsonRetryInterval);
    connect(m_jsonRetryTimer, &QTimer::timeout, this, &Station::retryJsonLog);
    catchUp();

    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(statusInterval);
    connect(m_statusTimer, &QTimer::timeout, this, [this] {
        if (m_statusDirty) {
            saveStatus();
        }
    });
    m_statusTimer->start();

    if (m_catchSignals) {
        m_signals = new SignalPipe({SIGTERM, SIGINT, SIGHUP}, this);
        connect(m_signals, &SignalPipe::received, this, &Station::handleSignal);
    }
}

void Station::makeClient(const KissClientSettings& settings) {
    m_client = new KissClient(this);
    m_client->setSettings(settings);
    // A station that falls behind (a busy single-board computer, a burst after a reconnect)
    // would otherwise take everything the system holds for the socket in one read: tens of
    // megabytes where TCP has grown its window, and all their beacons at once. Reads of at most
    // readBufferBytes keep the memory flat; the rest waits in the system, and TCP slows the
    // server down.
    m_client->setReadBufferSize(readBufferBytes);
    m_serverText = m_client->serverText();
    m_client->setReader([this](std::string_view read) { receiveRead(read); });
    connect(m_client, &KissClient::connected, this, [this] {
        m_connected = true;
        noteConnection(true);
        m_road->startStream();
        m_messages.info("connected to " + text(m_serverText));
    });
    connect(m_client, &KissClient::connectionLost, this, &Station::connectionLost);
}

int Station::startWatch(const Configuration& configuration, std::optional<ListenAddress>& listen) {
    // Last on the road: what it tells of a beacon is on disk by then.
    if (const auto address =
            m_options.httpListen ? m_options.httpListen : configuration.httpListen) {
        listen = parseListenAddress(*address);
    }
    m_watch = new StationWatch({m_road, m_client, m_forwarding.get(), configuration.callsign,
                                KAVETRA_VERSION, m_logFolder.string()},
                               this);
    if (const std::string why = m_watch->start(listen); !why.empty()) {
        m_messages.error("no status page: " + why);
        return stationExitFailure;
    }
    m_road->road().addListener(m_watch);

    return 0;
}

void Station::sayStarted(const std::optional<ListenAddress>& listen) {
    std::string forwarding;
    for (const auto& target : m_forwarding->targets()) {
        forwarding += (forwarding.empty() ? ", forwarding to " : " and ") + text(target->name());
    }
    m_messages.info(std::string("started (version ") + KAVETRA_VERSION + "), logs in " +
                    m_logFolder.string() + (m_jsonLog ? " (KISS and JSON lines)" : "") +
                    ", state in " + m_stateFolder.string() + forwarding);
    if (listen) {
        const bool ipv6 = listen->host.find(':') != std::string::npos;
        m_messages.info("status page on http://" +
                        (ipv6 ? "[" + listen->host + "]" : listen->host) + ":" +
                        std::to_string(listen->port) + "/");
    }
}

void Station::catchUp() {
    // The system's clock: a clock given for the road counts its readings (tests).
    const auto now = std::chrono::system_clock::now();
    const CatchUpReport report = catchUpWithDailyLog(
        m_logFolder,
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(),
        m_jsonLog.get(), m_forwarding.get());
    if (!report.failure.empty()) {
        m_messages.warning("cannot read the daily KISS log " + report.failure +
                           " to compare it with the JSON log and the forwarding queues");
    }
    if (report.jsonLines > 0) {
        m_messages.warning(std::to_string(report.jsonLines) +
                           (report.jsonLines == 1 ? " beacon" : " beacons") +
                           " of the daily KISS log that the JSON log lacked (a stop without "
                           "goodbye) added to it");
    }
}

void Station::receiveRead(std::string_view read) {
    m_pendingLines.clear();
    m_beaconInRead = false;
    // The road logs, hands each beacon to the listeners and commits before it returns: what
    // is said below is on disk.
    const int beacons = m_road->receive(read);
    if (beacons > 0) {
        m_client->beaconDelivered();
        m_statusDirty = true;
    }
    for (const std::string& line : m_pendingLines) {
        m_messages.info(line);
    }
    m_pendingLines.clear();
    if (m_jsonLog) {
        if (const auto line =
                m_jsonDrops.noteDropped(static_cast<unsigned long long>(m_jsonLog->droppedCount()),
                                        m_jsonLog->waitingCount())) {
            m_messages.error(*line);
        }
    }
}

void Station::noteBeacon(const LiveBeaconReport& report) {
    const std::string receiveTime = text(report.receiveTime);
    m_counts.count(receiveTime);
    if (const auto line =
            m_kissDrops.noteDropped(report.dropped, static_cast<std::size_t>(report.waiting))) {
        m_messages.error(*line);
    }
    if (m_options.quiet) {
        return;
    }
    std::string line = "beacon " + std::to_string(report.sequence) + " received " + receiveTime;
    if (report.logged) {
        line += ", logged";
    } else {
        line += ", waits for the log (" + std::to_string(report.waiting) + " waiting)";
    }
    m_pendingLines.push_back(std::move(line));
}

void Station::connectionLost(const QString& reason, std::optional<int> retryDelay) {
    std::string line = m_connected ? "disconnected from " + text(m_serverText) + ": "
                                   : "cannot connect to " + text(m_serverText) + ": ";
    m_connected = false;
    noteConnection(false);
    line += text(reason);
    if (retryDelay) {
        line += "; next attempt in " + std::to_string(*retryDelay) + " s";
    }
    m_messages.warning(line);
}

void Station::noteConnection(bool connected) {
    // One moment for the status file and the status page.
    const auto now = std::chrono::system_clock::now();
    if (m_watch != nullptr) {
        m_watch->connectionChanged(
            connected,
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    }
    // A failed attempt while disconnected changes nothing.
    if (connected == m_counts.connected && !m_counts.connectionSince.empty()) {
        return;
    }
    m_counts.connected = connected;
    m_counts.connectionSince = utcClockText(now) + " UTC";
    m_statusDirty = true;
}

void Station::retryJsonLog() {
    if (m_jsonLog) {
        m_jsonLog->retry();
    }
}

void Station::saveStatus() {
    m_statusDirty = false;
    // Said once while it fails (a full state folder would otherwise fill the journal).
    if (const std::string why = writeStatusFile(m_stateFolder, m_counts); !why.empty()) {
        if (!m_statusFailing) {
            m_messages.warning("cannot write the status: " + why);
        }
        m_statusFailing = true;
    } else {
        m_statusFailing = false;
    }
}

void Station::handleSignal(int signalNumber) {
    if (signalNumber == SIGHUP) {
        // The KISS log is opened by name for every read anyway; the JSON log stays open.
        if (m_jsonLog) {
            m_jsonLog->reopen();
        }
        m_messages.info("reopening the log files (SIGHUP)");
        return;
    }
    stop(signalNumber);
}

void Station::stop(int signalNumber) {
    if (m_stopping) {
        return;
    }
    m_stopping = true;
    m_messages.info(std::string("stopping (") + (signalNumber == SIGINT ? "SIGINT" : "SIGTERM") +
                    ")");
    m_watch->stop();
    m_client->close();
    m_road->retryLog();
    if (m_jsonLog) {
        m_jsonLog->retry();
    }
    // The beacons and their JSON lines that still wait are kept side by side, under one name.
    const std::string stem = "unwritten-" +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count()) +
                             "_kavetra";
    rescueWaitingBeacons(stem);
    rescueWaitingJsonLines(stem);
    // A request in flight is dropped; what waits for the next start is told.
    m_forwarding->stop();
    saveStatus();
    std::string stopped =
        "stopped after " + std::to_string(m_road->road().beaconCount()) + " beacons";
    if (const unsigned long long others = m_road->road().notBeaconCount(); others > 0) {
        stopped +=
            " (" + std::to_string(others) + (others == 1 ? " frame" : " frames") + " not beacons)";
    }
    m_messages.info(stopped);
    m_pidFile.release();
    QCoreApplication::exit(0);
}

void Station::rescueWaitingBeacons(const std::string& stem) {
    const qsizetype waiting = m_road->waitingCount();
    if (waiting == 0) {
        if (const auto line = m_kissDrops.endEpisode(m_road->road().droppedCount())) {
            m_messages.warning(*line);
        }
        return;
    }
    // The log folder still fails: keep the waiting beacons in the state folder rather than
    // lose them with the process.
    const QString file = qtPath(m_stateFolder / (stem + ".kss"));
    m_rescuing = true;
    const QString failure = m_road->writeWaitingTo(file);
    m_rescuing = false;
    if (failure.isEmpty()) {
        m_messages.warning(std::to_string(waiting) + " beacons that waited for the log are in " +
                           text(file));
    } else {
        m_messages.error(std::to_string(waiting) +
                         " beacons that waited for the log are lost: " + text(failure));
    }
    if (const auto line = m_kissDrops.endEpisode(m_road->road().droppedCount())) {
        m_messages.warning(*line);
    }
}

void Station::rescueWaitingJsonLines(const std::string& stem) {
    if (!m_jsonLog) {
        return;
    }
    const std::size_t waiting = m_jsonLog->waitingCount();
    if (waiting > 0) {
        const std::filesystem::path file = m_stateFolder / (stem + ".jsonl");
        if (const std::string why = m_jsonLog->writeWaitingTo(file); why.empty()) {
            m_messages.warning(std::to_string(waiting) +
                               " JSON lines that waited for the log are in " + file.string());
        } else {
            m_messages.error(std::to_string(waiting) + " JSON lines could not be saved in " +
                             file.string() + ": " + why +
                             "; kavetra-decode --json makes them again from the KISS log");
        }
    }
    if (const auto line =
            m_jsonDrops.endEpisode(static_cast<unsigned long long>(m_jsonLog->droppedCount()))) {
        m_messages.warning(*line);
    }
}

} // namespace kavetra
