/*
 * Runs the station process. start reads conf.ini and takes the state folder's pid lock. It then
 * builds the sources and the LiveRoad, which logs each beacon and hands it to its listeners: the
 * JSON log, forwarding, the pass watch and the status watch. It starts the timers and the status
 * page, and opens the sources last, so every listener is on the road before the first read. Reads
 * enter through receiveRead; the road's signals and a one-second timer turn into messages and
 * status-file saves. A signal leads to stop, which flushes and rescues what still waits and
 * records a clean stop; printStationStatus is the separate read-only path.
 */
#include "apps/station/Station.h"

#include "apps/station/DailyLogCatchUp.h"
#include "apps/station/ElementsFetch.h"
#include "apps/station/JsonLogListener.h"
#include "apps/station/PassWatch.h"
#include "apps/station/StationPaths.h"
#include "apps/station/StationSources.h"
#include "apps/station/StationWatch.h"
#include "core/config/ConfigLocation.h"
#include "core/config/ListenAddress.h"
#include "core/config/StationSources.h"
#include "core/forward/ConfiguredPositions.h"
#include "core/receive/KissLogTail.h"
#include "core/telemetry/Conversions.h"
#include "core/watch/StatusJson.h"
#include "kavetra/Version.h"
#include "live/ForwardService.h"
#include "live/KissClient.h"
#include "live/LiveRoad.h"
#include "live/SignalPipe.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kavetra {

namespace {

// The status file is written at most this often (and when the station ends).
constexpr int statusInterval = 1000;
// The period, in ms, of the timer that retries the JSON log while it fails; the timer runs only
// between a failure and the next success.
constexpr int jsonRetryInterval = 10000;
constexpr qint64 readBufferBytes = 64 * 1024;

// Goes through Qt's local 8-bit file-name encoding; text() below converts the other way.
QString qtPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

std::string text(const QString& qt) {
    return qt.toLocal8Bit().toStdString();
}

} // namespace

// Picks one of the candidate state folders, reads its status report and prints it. The exit code
// is 0 when the report names a station, stationExitNoStation when it does not, and
// stationExitUnknown when an unreadable folder might hide one.
int printStationStatus(const StationOptions& options) {
    const StationEnvironment environment = currentStationEnvironment();
    const std::vector<std::filesystem::path> folders =
        statusStateFolders(options.stateDir, environment);
    if (folders.empty()) {
        std::fputs("kavetra-station: no state folder: give --state-dir or set HOME\n", stderr);
        return stationExitFailure;
    }
    // The first folder a station runs in; else the first one this user may not read (which
    // might hold one); else the first that exists.
    const auto now = std::chrono::system_clock::now();
    std::optional<std::filesystem::path> chosen;
    std::optional<std::pair<std::filesystem::path, int>> unreadable;
    for (const std::filesystem::path& folder : folders) {
        // A result of 0 means the folder is readable; anything else is an error number, printed
        // with strerror below.
        const int access = stateFolderAccess(folder);
        // runningStation gives 0 for a station that has locked the file but not yet written its
        // id, and an optional holding 0 still tests true, so such a folder is chosen.
        if (access == 0 && PidFile::runningStation(folder)) {
            chosen = folder;
            break;
        }
        // A missing folder (ENOENT) holds nothing and is passed over; only the first folder that
        // exists but cannot be read is kept.
        if (access != 0 && access != ENOENT && !unreadable) {
            unreadable = std::make_pair(folder, access);
        }
    }
    // An unreadable folder outranks folders without a running station, because it may hold the one
    // that runs.
    if (!chosen && unreadable) {
        const auto& [folder, error] = *unreadable;
        std::string text = "kavetra-station: cannot read the station's state in " +
                           folder.string() + ": " + std::strerror(error);
        if (error == EACCES || error == EPERM) {
            text += " (members of the group kavetra may: sudo adduser $USER kavetra, then log "
                    "in again; or ask as root)";
        }
        std::fputs((text + "\n").c_str(), stderr);
        return stationExitUnknown;
    }
    // With no running station found, a folder that has a status file from an earlier run is
    // preferred; otherwise the first candidate is used.
    if (!chosen) {
        for (const std::filesystem::path& folder : folders) {
            std::error_code error;
            if (std::filesystem::exists(folder / "status", error)) {
                chosen = folder;
                break;
            }
        }
    }
    const std::filesystem::path stateFolder = chosen.value_or(folders.front());
    const StatusReport report = readStatusReport(stateFolder, now);
    std::string looked;
    // The folders looked in are listed only when no station was found and there was more than one,
    // for example " (looked in /a and /b)".
    if (!report.station && folders.size() > 1) {
        for (const std::filesystem::path& folder : folders) {
            looked += (looked.empty() ? "" : " and ") + folder.string();
        }
        looked = " (looked in " + looked + ")";
    }
    std::fputs(("state folder: " + stateFolder.string() + looked + "\n").c_str(), stdout);
    std::fputs(statusReportText(report).c_str(), stdout);
    return report.station ? 0 : stationExitNoStation;
}

Station::Station(StationOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    // A station runs for months: older records leave the store, the logs keep everything.
    m_store.setKeepNewest(true);
}

// The road is a Qt child of this object and is deleted only after this body, when the members are
// already gone. Taking each listener off first keeps the road from holding pointers to destroyed
// objects. The null checks cover a start that returned early.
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
    if (m_road != nullptr && m_passes != nullptr) {
        m_road->road().removeListener(m_passes);
    }
}

// The order matters. Configuration and the pid lock can end the start with an exit code before
// anything runs. The listeners join the road before the sources open. The pass watch's held
// messages follow the "started" line. The first status save records the new start count before any
// beacon.
int Station::start() {
    Configuration configuration;
    std::vector<KissSource> sources;
    if (const int status = readConfiguration(configuration, sources); status != 0) {
        return status;
    }
    if (const int status = prepareFolders(configuration); status != 0) {
        return status;
    }
    makeSources(std::move(sources), configuration);
    buildRoad(configuration);
    startForwarding(configuration);
    startTimers();
    std::optional<ListenAddress> listen;
    startWatch(configuration, listen);
    sayStarted(listen);
    m_passes->releaseMessages();
    saveStatus();
    m_sources->open();
    m_watch->ready();
    return 0;
}

// conf.ini is searched in the named path, the program's folder, XDG_CONFIG_HOME and HOME, in the
// order configCandidates gives.
int Station::readConfiguration(Configuration& configuration, std::vector<KissSource>& sources) {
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

    // The sources come from conf.ini together with the KISS sources given on the command line.
    StationSourcesRead read = stationSources(configuration, m_options.kissSources);
    if (read.error.empty()) {
        sources = std::move(read.sources);
        return 0;
    }
    // No conf.ini and no command-line source is a usage error that names every place searched,
    // rather than the lines of a parse error.
    if (configuration.file.empty() && m_options.kissSources.empty()) {
        std::string places;
        for (const std::filesystem::path& candidate : candidates) {
            places += (places.empty() ? "" : ", ") + candidate.string();
        }
        m_messages.error("no conf.ini found (looked for " + places +
                         "): nothing to connect to; it needs TCP_SERVER and TCP_PORT or a "
                         "KISS_SOURCE");
        return stationExitUsage;
    }
    // One line per fault (each malformed KISS_SOURCE line).
    size_t from = 0;
    while (from <= read.error.size()) {
        const size_t end = read.error.find('\n', from);
        m_messages.error(read.error.substr(from, end == std::string::npos ? end : end - from));
        if (end == std::string::npos) {
            break;
        }
        from = end + 1;
    }
    return stationExitUsage;
}

// The pid lock is taken right after the state folder exists and before the log folder is touched,
// so a second station stops before it writes anything. A log folder that cannot be made does not
// stop the start.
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
    // Only the newest daily KISS log is checked for a frame cut off at its end. cutKissLogTail
    // gives none when the log ends cleanly.
    if (const auto log = newestDailyKissLog(m_logFolder)) {
        if (const auto cut = cutKissLogTail(*log)) {
            m_messages.warning("the KISS log " + log->string() + " ends inside a frame (" +
                               (cut->noFendSeen ? "more than " : "") +
                               std::to_string(cut->cutBytes) +
                               " bytes): the station was stopped while writing it (a crash, a "
                               "kill or a power cut); that beacon is lost, readers skip the "
                               "fragment and new beacons follow it");
        }
    }
    std::error_code error;
    // Keeps the log folder's permissions for ensureLogFolder. If the status cannot be read, the
    // mode stays unset and a folder made again keeps the system's defaults.
    if (const auto status = std::filesystem::status(m_logFolder, error); !error) {
        m_logFolderMode = status.permissions();
    }
    // The runs before: a status that does not say it stopped cleanly was left by a station that
    // was killed, crashed or restarted by the watchdog.
    const StationCounts before = readStatusFile(m_stateFolder);
    m_counts.starts = before.starts + 1;
    m_counts.uncleanStops =
        before.uncleanStops + (before.starts > 0 && !before.stoppedCleanly ? 1 : 0);
    // saveStatus replaces this with the start time from the watch's snapshot once one exists.
    m_counts.started = utcClockText(std::chrono::system_clock::now()) + " UTC";
    m_counts.logFolder = m_logFolder.string();
    return 0;
}

// Nothing is done when the folder exists or its existence cannot be checked; only a folder that is
// surely gone is made again.
void Station::ensureLogFolder() {
    std::error_code error;
    if (m_logFolder.empty() || std::filesystem::exists(m_logFolder, error) || error) {
        return;
    }
    // Removed while the station runs: made again with the modes it had at the start (the
    // package's), but only where its parent still is, so that a missing disk or mount is not
    // papered over by a folder on the disk below.
    if (!std::filesystem::is_directory(m_logFolder.parent_path(), error)) {
        return;
    }
    // create_directory returns false when something already stands under that name, for example a
    // folder made meanwhile; permissions and the message are then skipped.
    if (!std::filesystem::create_directory(m_logFolder, error) || error) {
        return;
    }
    if (m_logFolderMode) {
        std::filesystem::permissions(m_logFolder, *m_logFolderMode,
                                     std::filesystem::perm_options::replace, error);
    }
    m_messages.warning("the log folder " + m_logFolder.string() + " was gone: made it again");
}

// The duplicate window from conf.ini is given to the road together with the number of sources.
void Station::buildRoad(const Configuration& configuration) {
    m_road = new LiveRoad(ReadingContext{m_store, m_receiveTime, m_diagnostics},
                          qtPath(m_logFolder), this);
    const std::chrono::milliseconds window =
        std::chrono::seconds(configuration.duplicateWindowSeconds);
    m_road->road().setSources(m_sources->count(), window);
    // A clock set for the road (see catchUp) replaces the system clock in the road's readings.
    if (m_clock) {
        m_road->setClock(m_clock);
    }
    connect(m_road, &LiveRoad::beaconHandled, this, &Station::noteBeacon);
    // The error is reported once for each failure episode. ensureLogFolder runs at once, so a
    // removed folder is made again before the road's next retry.
    connect(m_road, &LiveRoad::logFailureBegan, this,
            [this](const QString& path, const QString& reason, const QString&) {
                m_messages.error("cannot write the KISS log " + text(path) + ": " + text(reason) +
                                 "; beacons wait and are written later");
                ensureLogFolder();
                m_statusDirty = true;
            });
    // The road retries every 10 s: a folder removed meanwhile is made again before the next try.
    connect(m_road->retryTimer(), &QTimer::timeout, this, &Station::ensureLogFolder);
    // `dropped` is the number of beacons lost during the episode; endEpisode turns it into a
    // warning line when there is something to report.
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
    // Built only when conf.ini asks for a JSON log. The status watch does not exist yet at this
    // point, so both callbacks check m_watch before telling it about the JSON log.
    if (configuration.jsonLog) {
        m_jsonLog = std::make_unique<JsonLogListener>(
            m_logFolder,
            [this](const std::string& path, const std::string& reason) {
                m_messages.error("cannot write the JSON log " + path + ": " + reason +
                                 "; lines wait and are written later");
                m_jsonProblem = path + ": " + reason;
                if (m_watch != nullptr) {
                    m_watch->setJsonLogProblem(m_jsonProblem,
                                               static_cast<long long>(m_jsonLog->waitingCount()));
                }
                // The retry timer runs only while the JSON log fails; the success callback below
                // stops it again.
                m_jsonRetryTimer->start();
            },
            [this](long long dropped) {
                m_messages.info("the JSON log is written again, waiting lines included");
                if (const auto line =
                        m_jsonDrops.endEpisode(static_cast<unsigned long long>(dropped))) {
                    m_messages.warning(*line);
                }
                m_jsonRetryTimer->stop();
                m_jsonProblem.clear();
                if (m_watch != nullptr) {
                    m_watch->setJsonLogProblem({}, 0);
                }
            });
        // The point below the satellite in every line, when conf.ini gives the elements.
        m_jsonLog->setPositions(configuredPositions(configuration, fetchedElements(configuration)));
        m_road->road().addListener(m_jsonLog.get());
        // With a single source no line is held, so no hold timer is made.
        if (m_sources->count() > 1) {
            // The line waits out the duplicate window, so that it names every source that heard
            // the beacon (the KISS log has it at once).
            m_jsonLog->setSources(m_sources->names(), window);
            m_jsonHoldTimer = new QTimer(this);
            m_jsonHoldTimer->setInterval(1000);
            connect(m_jsonHoldTimer, &QTimer::timeout, this, [this] {
                // Every second, lines whose duplicate window has passed are released, using the
                // road's clock when one is set.
                m_jsonLog->releaseHeld(m_clock ? m_clock() : std::chrono::system_clock::now());
            });
            m_jsonHoldTimer->start();
        }
    }
}

// An empty path means there are no fetched elements; with TLE_URL set, the path of the fetched
// copy is returned even before the first fetch has written it.
std::filesystem::path Station::fetchedElements(const Configuration& configuration) const {
    return configuration.tleUrl.empty() ? std::filesystem::path()
                                        : m_stateFolder / stationElementsCopy;
}

// The forwarding service is always built, given the elements and started, but it joins the road
// only when a target is enabled.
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
    m_forwarding->elementsChanged(
        configuredPositions(configuration, fetchedElements(configuration)));
    m_forwarding->start();
    if (m_forwarding->enabled()) {
        m_road->road().addListener(m_forwarding.get());
    }
}

// catchUp runs here because the JSON log and forwarding exist by now and the sources are not open
// yet. The daily KISS log is therefore compared with them before any new beacon arrives.
void Station::startTimers() {
    m_jsonRetryTimer = new QTimer(this);
    m_jsonRetryTimer->setInterval(jsonRetryInterval);
    connect(m_jsonRetryTimer, &QTimer::timeout, this, &Station::retryJsonLog);
    catchUp();

    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(statusInterval);
    connect(m_statusTimer, &QTimer::timeout, this, [this] {
        // Also unchanged now and then: its age tells --status that the station still answers.
        if (m_statusDirty || ++m_quietSaves * statusInterval >= statusRefreshMs) {
            saveStatus();
        }
    });
    m_statusTimer->start();

    // SIGHUP is caught together with the stop signals so that it reopens the logs instead of
    // ending the process.
    if (m_catchSignals) {
        m_signals = new SignalPipe({SIGTERM, SIGINT, SIGHUP}, this);
        connect(m_signals, &SignalPipe::received, this, &Station::handleSignal);
    }
}

// A reconnectSeconds of zero or less falls back to KissClient's default delay.
void Station::makeSources(std::vector<KissSource> sources, const Configuration& configuration) {
    // A station that falls behind (a busy single-board computer, a burst after a reconnect)
    // would otherwise take everything the system holds for a socket in one read: tens of
    // megabytes where TCP has grown its window, and all their beacons at once. Reads of at most
    // readBufferBytes keep the memory flat; the rest waits in the system, and TCP slows the
    // server down.
    m_sources =
        new StationSources(std::move(sources),
                           configuration.reconnectSeconds > 0 ? configuration.reconnectSeconds
                                                              : KissClient::defaultAlwaysDelay,
                           readBufferBytes, this);
    // One flag per source: it tells connectionLost whether a working link was lost or a connection
    // never came up.
    m_connected.assign(static_cast<size_t>(m_sources->count()), false);
    m_sources->setReader([this](int source, std::string_view read) { receiveRead(source, read); });
    // The flag is set before noteConnection, so later calls see the source as connected. The road
    // starts that source's stream before any read from the new connection.
    connect(m_sources, &StationSources::connected, this, [this](int source) {
        m_connected[static_cast<size_t>(source)] = true;
        noteConnection(source, true);
        m_road->startSourceStream(source);
        m_messages.info("connected to " + m_sources->label(source));
    });
    connect(m_sources, &StationSources::connectionLost, this, &Station::connectionLost);
}

// The listen address from the command line takes precedence over the one in conf.ini.
void Station::startWatch(const Configuration& configuration, std::optional<ListenAddress>& listen) {
    // Last on the road: what it tells of a beacon is on disk by then.
    if (const auto address =
            m_options.httpListen ? m_options.httpListen : configuration.httpListen) {
        listen = parseListenAddress(*address);
    }
    std::string server;
    for (int i = 0; i < m_sources->count(); ++i) {
        server += (i == 0 ? "" : ", ") + m_sources->label(i);
    }
    m_watch = new StationWatch({m_road, server, m_forwarding.get(), configuration.callsign,
                                KAVETRA_VERSION, m_logFolder.string(), configuration.httpHosts},
                               this);
    m_watch->setStarts(m_counts.starts, m_counts.uncleanStops);
    if (m_sources->count() > 1) {
        std::vector<SourceSnapshot> shown;
        for (int i = 0; i < m_sources->count(); ++i) {
            SourceSnapshot source;
            source.name = m_sources->source(i).name;
            source.address = kissSourceAddress(m_sources->source(i));
            source.serial = m_sources->source(i).kind == KissSource::Kind::Serial;
            shown.push_back(std::move(source));
        }
        m_watch->setSources(std::move(shown));
    }
    // Its first snapshot shows the passes already.
    startPasses(configuration);
    if (listen) {
        // A host that contains a colon is taken as IPv6 and put in brackets, so it can be followed
        // by the port.
        const bool ipv6 = listen->host.find(':') != std::string::npos;
        m_pageUrl = "http://" + (ipv6 ? "[" + listen->host + "]" : listen->host) + ":" +
                    std::to_string(listen->port) + "/";
    }
    // A page that cannot listen does not stop the station. `listen` is reset so sayStarted
    // announces no page, while m_pageUrl is kept for the later "at last" message.
    if (const std::string why = m_watch->start(listen); !why.empty()) {
        // Receiving never depends on the page: said once, the address is tried again.
        m_pageProblem = why;
        m_messages.error("no status page: " + why +
                         "; receiving goes on, the address is tried "
                         "again every " +
                         std::to_string(StationWatch::listenRetryMs / 1000) + " s");
        listen.reset();
    }
    // Sent when the address listens after a failed start; the next status save shows the page's
    // address instead of the problem.
    connect(m_watch, &StationWatch::pageListening, this, [this] {
        m_pageProblem.clear();
        m_statusDirty = true;
        m_messages.info("status page on " + m_pageUrl + " at last");
    });
    m_road->road().addListener(m_watch);
}

// The pass watch gets the log folder, the fetched copy's path when TLE_URL is set, a clock in
// seconds since 1970, and callbacks that publish to the status watch and send messages.
void Station::startPasses(const Configuration& configuration) {
    const auto say = [this](bool problem, const std::string& line) {
        if (problem) {
            m_messages.warning(line);
        } else {
            m_messages.info(line);
        }
    };
    PassWatch::Parts parts;
    parts.logFolder = m_logFolder;
    if (!configuration.tleUrl.empty()) {
        parts.fetchedElements = m_stateFolder / stationElementsCopy;
    }
    parts.now = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    parts.publish = [this](const SkySnapshot& sky) { m_watch->setSky(sky); };
    parts.say = say;
    m_passes = new PassWatch(configuration, std::move(parts), this);
    if (!configuration.tleUrl.empty()) {
        m_elementsFetch =
            new ElementsFetch(configuration.tleUrl, m_stateFolder / stationElementsCopy,
                              static_cast<std::uint32_t>(configuration.noradId), this);
        m_passes->setTleUrlText(m_elementsFetch->urlText());
        connect(m_elementsFetch, &ElementsFetch::fetched, m_passes, &PassWatch::elementsFetched);
        // The JSON log and the InfluxDB points place the beacons with the newest elements too.
        connect(m_elementsFetch, &ElementsFetch::fetched, this, [this, configuration] {
            const auto positions =
                configuredPositions(configuration, fetchedElements(configuration));
            if (m_jsonLog) {
                m_jsonLog->setPositions(positions);
            }
            m_forwarding->elementsChanged(positions);
        });
        connect(m_elementsFetch, &ElementsFetch::problemChanged, m_passes,
                [this](const QString& problem) { m_passes->setFetchProblem(text(problem)); });
        connect(m_elementsFetch, &ElementsFetch::logLine, this,
                [say](const QString& line, bool problem) { say(problem, text(line)); });
    }
    // The pass watch starts from the elements already on disk before the first fetch begins; a
    // completed fetch then reloads them through elementsFetched.
    m_passes->start();
    if (m_elementsFetch != nullptr) {
        m_elementsFetch->start();
    }
    // Added after the pass watch has read its elements and recent passes, so the first beacon
    // counts in the right pass.
    m_road->road().addListener(m_passes);
}

void Station::sayStarted(const std::optional<ListenAddress>& listen) {
    std::string forwarding;
    // Produces ", forwarding to A and B" when there are targets, and nothing when there are none.
    for (const auto& target : m_forwarding->targets()) {
        forwarding += (forwarding.empty() ? ", forwarding to " : " and ") + text(target->name());
    }
    m_messages.info(std::string("started (version ") + KAVETRA_VERSION + "), logs in " +
                    m_logFolder.string() + (m_jsonLog ? " (KISS and JSON lines)" : "") +
                    ", state in " + m_stateFolder.string() + forwarding);
    if (listen) {
        m_messages.info("status page on " + m_pageUrl);
    }
}

// Compares the daily KISS log with the JSON log and the forwarding queues at the current time.
// Lines found missing are added back, and a log that cannot be read is only warned about.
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

// During m_road->receive, noteBeacon collects its lines in m_pendingLines. They are printed only
// after receive returns, when the beacons are on disk.
void Station::receiveRead(int source, std::string_view read) {
    m_pendingLines.clear();
    m_beaconInRead = false;
    // The road logs, hands each beacon to the listeners and commits before it returns: what
    // is said below is on disk.
    const int beacons = m_road->receive(read, source);
    // Only a read that held at least one beacon marks the source as delivering and makes the
    // status dirty.
    if (beacons > 0) {
        m_sources->beaconDelivered(source);
        m_statusDirty = true;
    }
    for (const std::string& line : m_pendingLines) {
        m_messages.info(line);
    }
    m_pendingLines.clear();
    // The JSON log's drop count is checked after every read; noteDropped returns a line only when
    // there is something new to report.
    if (m_jsonLog) {
        if (const auto line =
                m_jsonDrops.noteDropped(static_cast<unsigned long long>(m_jsonLog->droppedCount()),
                                        m_jsonLog->waitingCount())) {
            m_messages.error(*line);
        }
    }
}

// Drop errors are reported even in quiet mode; only the line for each beacon is suppressed.
void Station::noteBeacon(const LiveBeaconReport& report) {
    const std::string receiveTime = text(report.receiveTime);
    if (const auto line =
            m_kissDrops.noteDropped(report.dropped, static_cast<std::size_t>(report.waiting))) {
        m_messages.error(*line);
    }
    if (m_options.quiet) {
        return;
    }
    std::string line = "beacon " + std::to_string(report.sequence) + " received " + receiveTime;
    if (m_sources->count() > 1) {
        line += " from " + m_sources->source(report.source).name;
    }
    if (report.logged) {
        line += ", logged";
    } else {
        line += ", waits for the log (" + std::to_string(report.waiting) + " waiting)";
    }
    m_pendingLines.push_back(std::move(line));
}

// The wording depends on the flag from before the loss. With a retry delay of 5 s, the next
// attempt shown is now plus 5000 ms.
void Station::connectionLost(int source, const QString& reason, std::optional<int> retryDelay) {
    const std::string label = m_sources->label(source);
    std::string line = m_connected[static_cast<size_t>(source)]
                           ? "disconnected from " + label + ": "
                           : "cannot connect to " + label + ": ";
    m_connected[static_cast<size_t>(source)] = false;
    noteConnection(source, false, text(reason));
    line += text(reason);
    std::optional<std::int64_t> nextAttemptMs;
    if (retryDelay) {
        line += "; next attempt in " + std::to_string(*retryDelay) + " s";
        nextAttemptMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() +
                        *retryDelay * 1000LL;
    }
    if (m_watch != nullptr) {
        // With several sources the station's own detail names the one it is about.
        m_watch->setConnectionDetail(
            (m_sources->count() > 1 ? m_sources->source(source).name + ": " : std::string()) +
                text(reason),
            nextAttemptMs);
    }
    m_messages.warning(line);
}

// One timestamp feeds both the change of the source and the station's overall connection state, so
// the page and the status file agree.
void Station::noteConnection(int source, bool connected, const std::string& reason) {
    // One moment for the status file and the status page.
    const auto now = std::chrono::system_clock::now();
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (m_watch != nullptr) {
        m_watch->sourceChanged(source, connected, ms, reason);
        // The station counts as connected while every source is.
        m_watch->connectionChanged(m_sources->allConnected(), ms);
    }
    m_statusDirty = true;
}

void Station::retryJsonLog() {
    if (m_jsonLog) {
        m_jsonLog->retry();
    }
}

// The dirty flag and the quiet count are reset first, so the status timer waits a full period
// before it saves again.
void Station::saveStatus() {
    m_statusDirty = false;
    m_quietSaves = 0;
    // What the page and /api/status show, from the same snapshot: one count of today's beacons.
    if (const auto snapshot = m_watch != nullptr ? m_watch->latest() : nullptr) {
        if (snapshot->lastBeaconMs) {
            m_counts.lastBeacon = utcClockText(std::chrono::system_clock::time_point(
                                      std::chrono::milliseconds(*snapshot->lastBeaconMs))) +
                                  " UTC";
        }
        // The last entry of perDay is taken as today's count.
        if (!snapshot->perDay.empty()) {
            m_counts.day = snapshot->perDay.back().day;
            m_counts.dayCount = snapshot->perDay.back().count;
        }
        // The moment the page shows too.
        m_counts.started = utcClockText(std::chrono::system_clock::time_point(
                               std::chrono::milliseconds(snapshot->startMs))) +
                           " UTC";
        m_counts.connected = snapshot->connected;
        m_counts.connectionSince =
            snapshot->connectionSinceMs
                ? utcClockText(std::chrono::system_clock::time_point(
                      std::chrono::milliseconds(*snapshot->connectionSinceMs))) +
                      " UTC"
                : std::string();
        m_counts.sources.clear();
        // Each source gives one line, for example "name (address): not connected (reason), 1
        // beacon heard today, 0 reconnects".
        for (const SourceSnapshot& source : snapshot->sources) {
            std::string line = source.name + " (" + source.address + "): ";
            line += source.connected ? "connected" : "not connected";
            if (source.connectionSinceMs) {
                line += " since " +
                        utcClockText(std::chrono::system_clock::time_point(
                            std::chrono::milliseconds(*source.connectionSinceMs))) +
                        " UTC";
            }
            if (!source.connected && !source.disconnectReason.empty()) {
                line += " (" + source.disconnectReason + ")";
            }
            line += ", " + std::to_string(source.heardToday) +
                    (source.heardToday == 1 ? " beacon" : " beacons") + " heard today, " +
                    std::to_string(source.reconnects) +
                    (source.reconnects == 1 ? " reconnect" : " reconnects");
            m_counts.sources.push_back(std::move(line));
        }
        const HealthReport health = healthReport(*snapshot);
        std::string reasons;
        for (const std::string& reason : health.reasons) {
            reasons += (reasons.empty() ? "" : "; ") + reason;
        }
        m_counts.health = health.healthy ? "ok" : "failing: " + reasons;
        noteSky(m_counts, snapshot->sky);
    }
    // Empty when no page is configured. Otherwise the URL, or the reason the address does not
    // listen.
    m_counts.page = m_pageUrl.empty() ? std::string()
                    : m_pageProblem.empty()
                        ? m_pageUrl
                        : "not listening: " + m_pageProblem + "; tried again every " +
                              std::to_string(StationWatch::listenRetryMs / 1000) + " s";
    m_counts.writtenMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // Said once while it fails (a full state folder would otherwise fill the journal).
    if (const std::string why = writeStatusFile(m_stateFolder, m_counts); !why.empty()) {
        if (!m_statusFailing) {
            m_messages.warning("cannot write the status: " + why);
        }
        m_statusFailing = true;
    } else if (m_statusFailing) {
        m_statusFailing = false;
        m_messages.info("the status is written again");
    }
}

// Any signal other than SIGHUP stops the station.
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

// Runs only once. The status page and the fetch stop first, then the pass log is flushed. The
// sources close so nothing new arrives, and both logs get a last try. What still waits is then
// saved in the state folder, forwarding stops, and the clean-stop status is written before the
// lock is released and the event loop exits. Any signal other than SIGINT is reported as SIGTERM.
void Station::stop(int signalNumber) {
    if (m_stopping) {
        return;
    }
    m_stopping = true;
    m_messages.info(std::string("stopping (") + (signalNumber == SIGINT ? "SIGINT" : "SIGTERM") +
                    ")");
    m_watch->stop();
    if (m_elementsFetch != nullptr) {
        m_elementsFetch->stop();
    }
    m_passes->flush();
    m_sources->close();
    m_road->retryLog();
    if (m_jsonLog) {
        // The lines that wait out the duplicate window go now, with the sources heard so far.
        m_jsonLog->releaseHeld(std::nullopt);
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
    m_counts.stoppedCleanly = true;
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

// With nothing waiting, only the drop episode is closed.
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
    // While the waiting beacons are written to the state folder, m_rescuing keeps the
    // logWritesAgain handler from saying the KISS log is written again.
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

// Waiting lines go to a .jsonl file with the shared stem. A failure is reported as an error, and
// the drop episode is closed either way.
void Station::rescueWaitingJsonLines(const std::string& stem) {
    if (!m_jsonLog) {
        return;
    }
    const std::size_t waiting = m_jsonLog->waitingCount();
    if (waiting > 0) {
        const std::filesystem::path file = m_stateFolder / (stem + ".jsonl");
        if (const JsonLogResult saved = m_jsonLog->writeWaitingTo(file); saved.written) {
            m_messages.warning(std::to_string(waiting) +
                               " JSON lines that waited for the log are in " + file.string());
        } else {
            m_messages.error(std::to_string(waiting) + " JSON lines could not be saved in " +
                             file.string() + ": " + saved.reason +
                             "; kavetra-decode --json makes them again from the KISS log");
        }
    }
    if (const auto line =
            m_jsonDrops.endEpisode(static_cast<unsigned long long>(m_jsonLog->droppedCount()))) {
        m_messages.warning(*line);
    }
}

} // namespace kavetra
