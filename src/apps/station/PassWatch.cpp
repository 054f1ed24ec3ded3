/*
 * Follows the satellite's passes over the station. loadElements reads a set, from the fetched copy
 * first and then from TLE_FILE, into m_sky and one PassTracker that is kept across new sets. A
 * one-second timer advances the tracker, turns each finished pass into a pass-log line and a
 * message, retries lines the log folder refused, and publishes m_sky. Beacons are counted through
 * beaconReceived, and commit finishes passes without moving the clock. Messages wait while
 * m_holding is set and come out in order through releaseMessages.
 */
#include "apps/station/PassWatch.h"

#include "core/config/ConfigFile.h"
#include "core/io/AppendFile.h"
#include "core/io/FileBytes.h"
#include "core/io/SystemError.h"
#include "core/orbit/ElementSet.h"
#include "core/orbit/PassLog.h"
#include "core/orbit/PassReport.h"

#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace kavetra {

namespace {

// How many of the last passes the page shows.
constexpr std::size_t recentPasses = 10;
// The pass log is written at most this long after the set, also when the log folder fails.
constexpr int tickMs = 1000;

// Rounded to whole seconds first; the cuts rely on the ISO layout, date in 0..9 and time in
// 11..18.
std::string utcText(double seconds) {
    const std::string iso = orbit::isoUtcTenths(std::round(seconds));
    // "2026-12-14T01:24:06.0Z" -> "2026-12-14 01:24:06 UTC"
    return iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC";
}

std::string degreesText(double degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f°", degrees);
    return text;
}

} // namespace

PassWatch::PassWatch(const Configuration& configuration, Parts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts)), m_configFile(configuration.file),
      m_latitude(configuration.latitude), m_longitude(configuration.longitude),
      m_altitude(configuration.altitude), m_minElevation(configuration.minElevation),
      m_noradId(static_cast<std::uint32_t>(configuration.noradId)),
      m_tleFile(configuration.tleFile) {
    // A relative TLE_FILE is taken from conf.ini's folder; without a conf.ini path it stays
    // relative to the working directory.
    if (!m_tleFile.empty() && !m_configFile.empty() &&
        std::filesystem::path(m_tleFile).is_relative()) {
        m_tleFile = (std::filesystem::path(m_configFile).parent_path() / m_tleFile).string();
    }
    m_tick = new QTimer(this);
    m_tick->setInterval(tickMs);
    connect(m_tick, &QTimer::timeout, this, &PassWatch::tick);
}

PassWatch::~PassWatch() = default;

void PassWatch::setTleUrlText(std::string urlForMessages) {
    m_tleUrlText = std::move(urlForMessages);
}

std::string PassWatch::loadElements() {
    const std::string where =
        m_configFile.empty() ? "no conf.ini was found" : "not in " + m_configFile;
    // The place is checked before any elements, so its absence is the message shown.
    if (!m_latitude || !m_longitude) {
        return "the station's place: LATITUDE and LONGITUDE are " + where;
    }
    std::string file;
    std::string source;
    std::error_code error;
    // An existing fetched copy wins over TLE_FILE; an error from exists counts as no copy.
    if (m_parts.fetchedElements && std::filesystem::exists(*m_parts.fetchedElements, error)) {
        file = m_parts.fetchedElements->string();
        source = "TLE_URL " + m_tleUrlText;
    } else if (!m_tleFile.empty()) {
        file = m_tleFile;
        source = "TLE_FILE " + m_tleFile;
    } else if (m_parts.fetchedElements) {
        return "the satellite's elements: TLE_URL " + m_tleUrlText + " has given no good set yet" +
               (m_sky.elementsProblem.empty() ? std::string() : " (" + m_sky.elementsProblem + ")");
    } else {
        return "the satellite's elements: TLE_FILE or TLE_URL is " + where;
    }
    const std::optional<std::string> text = readFileBytes(file);
    if (!text) {
        return "the satellite's elements: " + fileErrorText(file, errno);
    }
    const orbit::ElementSetRead read = orbit::findElementSet(*text, m_noradId);
    if (!read.ok()) {
        return "the satellite's elements: " + file + ": " + read.error;
    }
    auto sky = std::make_shared<const orbit::Sky>(*read.set, *m_latitude, *m_longitude, m_altitude,
                                                  m_minElevation);
    // The first set says "following" and later ones "new elements for"; the kept tracker only gets
    // the new sky, so its watch goes on.
    const bool first = m_sky.sky == nullptr;
    m_sky.sky = sky;
    m_sky.elementsSource = source;
    m_sky.missing.clear();
    if (m_tracker) {
        m_tracker->setSky(sky);
    } else {
        m_tracker = std::make_unique<orbit::PassTracker>(sky, m_startedAt);
    }
    const double epoch = read.set->epochUnixSeconds();
    say(false, std::string(first ? "following" : "new elements for") + " the passes of " +
                   std::to_string(m_noradId) + " above " + degreesText(m_minElevation) +
                   ": elements of " + utcText(epoch) + " from " + source);
    // A new set may warn about staleness again.
    m_toldStale = false;
    return {};
}

void PassWatch::say(bool problem, const std::string& line) {
    // Held messages keep their order and go out through releaseMessages.
    if (m_holding) {
        m_held.emplace_back(problem, line);
    } else {
        m_parts.say(problem, line);
    }
}

void PassWatch::releaseMessages() {
    m_holding = false;
    for (const auto& [problem, line] : std::exchange(m_held, {})) {
        m_parts.say(problem, line);
    }
}

void PassWatch::start() {
    // Set before loadElements, which builds the tracker from this start time.
    m_startedAt = m_parts.now();
    if (const std::string missing = loadElements(); !missing.empty()) {
        m_sky.missing = missing;
        // Said where conf.ini asks for passes (names elements); LATITUDE and LONGITUDE alone
        // serve the SatNOGS DB as well. The page and the metrics say it anyway.
        if (!m_tleFile.empty() || m_parts.fetchedElements) {
            say(true, "no passes without " + missing);
        }
    }
    // After loadElements: readRecentPasses does nothing without a sky.
    readRecentPasses();
    tick();
    m_tick->start();
}

void PassWatch::elementsFetched() {
    const std::string missing = loadElements();
    if (!missing.empty()) {
        // The copy was checked before it replaced the last one: this is a failure to read it.
        say(true, "cannot use the fetched elements: " + missing);
        // An older sky stays in use, so the missing text is kept only when there is none.
        if (!m_sky.sky) {
            m_sky.missing = missing;
        }
    }
    tick();
}

void PassWatch::setFetchProblem(std::string problem) {
    m_sky.elementsProblem = std::move(problem);
    // While no sky is loaded, each problem reloads so that m_sky.missing quotes the new problem.
    if (!m_sky.sky) {
        if (const std::string missing = loadElements(); !missing.empty()) {
            m_sky.missing = missing;
        }
    }
    publishNow();
}

void PassWatch::readRecentPasses() {
    if (!m_sky.sky) {
        return;
    }
    // Yesterday's and today's logs: what the page shows right after a restart.
    std::vector<orbit::WatchedPass> passes;
    // The day before the start and the day of the start, 86400 s apart. Only the last 10 passes
    // are kept: of 13, the first 3 go.
    for (const double day : {m_startedAt - 86400.0, m_startedAt}) {
        const auto text = readFileBytes(m_parts.logFolder / orbit::dailyPassLogName(day));
        if (!text) {
            continue;
        }
        const std::vector<orbit::WatchedPass> logged = orbit::passesOfLog(*text, m_noradId);
        passes.insert(passes.end(), logged.begin(), logged.end());
    }
    if (passes.size() > recentPasses) {
        passes.erase(passes.begin(), passes.end() - static_cast<std::ptrdiff_t>(recentPasses));
    }
    m_sky.recent = std::move(passes);
}

void PassWatch::tick() {
    if (m_tracker) {
        m_tracker->advance(m_parts.now());
        for (const orbit::WatchedPass& watched : m_tracker->takeFinished()) {
            finish(watched);
        }
    }
    // Lines the log refused are retried on every tick, also when no pass finished.
    if (!m_waiting.empty()) {
        writeWaiting();
    }
    publishNow();
}

void PassWatch::finish(const orbit::WatchedPass& watched) {
    ++m_sky.passesFinished;
    const bool missed = orbit::missedPass(watched);
    if (missed) {
        ++m_sky.passesMissed;
    }
    m_sky.lastFinished = watched;
    m_sky.recent.push_back(watched);
    // The page's list is held at 10 by dropping the oldest.
    if (m_sky.recent.size() > recentPasses) {
        m_sky.recent.erase(m_sky.recent.begin());
    }
    // The file is named by the loss-of-signal day, so a pass across midnight goes into the file of
    // the day it ends.
    m_waiting.emplace_back(orbit::dailyPassLogName(watched.pass.los),
                           orbit::passLogLine(watched, m_noradId));
    writeWaiting();
    const orbit::Pass& pass = watched.pass;
    // Only the time of the end is shown: substr(11) of "2026-12-14 01:24:06 UTC" gives "01:24:06
    // UTC".
    std::string line = "pass from " + utcText(pass.aos) + " to " + utcText(pass.los).substr(11) +
                       ", max. elevation " + degreesText(pass.maxElevation) + ": " +
                       std::to_string(watched.beacons) +
                       (watched.beacons == 1 ? " beacon" : " beacons");
    if (watched.partial) {
        line += " (watched from the station's start)";
    }
    if (missed) {
        line += ": missed, a pass this high brings beacons to a working station";
    }
    // A missed pass is told as a problem, any other as news.
    say(missed, line);
}

void PassWatch::writeWaiting() {
    while (!m_waiting.empty()) {
        const auto& [name, line] = m_waiting.front();
        const std::filesystem::path file = m_parts.logFolder / name;
        const std::string_view piece = line;
        // Lines go in order from the front; on an error the loop stops, so none is written past a
        // failed one. The failure is told only once per run, and the recovery once.
        if (const int error = appendAndSync(file, {&piece, 1}, 0644); error != 0) {
            // Told once; the line is tried again every second.
            if (!m_logFailing) {
                say(true, "cannot write the pass log: " + fileErrorText(file, error) +
                              "; tried again every second");
            }
            m_logFailing = true;
            return;
        }
        m_waiting.erase(m_waiting.begin());
        if (m_logFailing) {
            m_logFailing = false;
            say(false, "the pass log is written again");
        }
    }
}

void PassWatch::flush() {
    // The timer stops first, so no new pass adds a line after this last attempt.
    m_tick->stop();
    writeWaiting();
}

void PassWatch::publishNow() {
    // Without a tracker and a sky, m_sky is published as it stands, with its missing text.
    if (m_tracker && m_sky.sky) {
        const double now = m_parts.now();
        const orbit::Sky& sky = *m_sky.sky;
        m_sky.current = m_tracker->current();
        m_sky.next = m_tracker->next();
        m_sky.beaconsOutside = m_tracker->beaconsOutside();
        m_sky.error = m_tracker->error();
        m_sky.elementsStale = orbit::elementsStale(sky, now);
        const orbit::SatellitePosition position =
            orbit::satellitePosition(sky.model, now, &sky.observer);
        m_sky.elevation.reset();
        m_sky.azimuth.reset();
        // Elevation and azimuth stay unset when the position fails or has no look angles.
        if (position.ok() && position.look) {
            m_sky.elevation = position.look->elevation;
            m_sky.azimuth = position.look->azimuth;
        }
        // Staleness is told once per set, since loadElements clears m_toldStale.
        if (m_sky.elementsStale && !m_toldStale) {
            m_toldStale = true;
            say(true, "the elements of " + utcText(sky.elements.epochUnixSeconds()) +
                          " are more than 14 days old: stale, their passes drift by "
                          "kilometres a day");
        }
    }
    m_parts.publish(m_sky);
}

void PassWatch::beaconReceived(const RoadBeacon& beacon) {
    if (m_tracker) {
        // The tracker counts beacons by their receive time in seconds since the epoch, as a
        // double.
        m_tracker->noteBeacon(
            std::chrono::duration<double>(beacon.receivedAt.time_since_epoch()).count());
    }
}

void PassWatch::commit() {
    if (m_tracker) {
        // Passes the tracker finished so far are logged here as well, without advancing it to the
        // current time.
        for (const orbit::WatchedPass& watched : m_tracker->takeFinished()) {
            finish(watched);
        }
        publishNow();
    }
}

} // namespace kavetra
