/*
 * Tracks passes as the clock moves. It keeps a three-day list of predicted passes from findPasses,
 * the pass going on, the finished passes not yet taken, and a count of beacons outside every pass.
 * advance alone moves time forward: it searches again when needed, closes the current pass at its
 * set, and opens the pass that is up. noteBeacon advances to the beacon's time first, so each
 * beacon lands in the right pass.
 */
#include "core/orbit/PassTracker.h"

#include "core/orbit/PassReport.h"

#include <utility>

namespace kavetra::orbit {

namespace {

// Passes are searched this far ahead, and again when less than a day of them is left.
constexpr double kSearchAhead = 3 * 86400.0;
constexpr double kSearchAgain = 86400.0;

} // namespace

Sky::Sky(ElementSet set, double latitudeDegrees, double longitudeDegrees, double altitude,
         double minimum)
    : elements(std::move(set)), model(elements),
      observer(latitudeDegrees, longitudeDegrees, altitude), latitude(latitudeDegrees),
      longitude(longitudeDegrees), altitudeMetres(altitude), minElevation(minimum) {}

bool elementsStale(const Sky& sky, double now) {
    return now - sky.elements.epochUnixSeconds() > kStaleElementsSeconds;
}

bool missedPass(const WatchedPass& watched) {
    // A partial pass is never missed, because the beacons before the station's start were not
    // counted.
    return watched.beacons == 0 && !watched.partial &&
           watched.pass.maxElevation >= kMissedPassElevation;
}

PassTracker::PassTracker(std::shared_ptr<const Sky> sky, double startedAt)
    : m_sky(std::move(sky)), m_startedAt(startedAt), m_now(startedAt) {}

void PassTracker::setSky(std::shared_ptr<const Sky> sky) {
    m_sky = std::move(sky);
    // Clearing m_searched makes the next advance search with the new elements. m_current and
    // m_lastLos are kept, so the pass going on ends as before and is not begun a second time.
    m_searched = false;
    m_passes.clear();
    m_error.clear();
}

void PassTracker::search(double now) {
    const PassSearch found =
        findPasses(m_sky->model, m_sky->observer, now, now + kSearchAhead, m_sky->minElevation);
    m_passes = found.passes;
    m_error = found.ok() ? std::string() : found.errorText;
    m_searchedFrom = now;
    m_searchedUntil = now + kSearchAhead;
    m_searched = true;
}

void PassTracker::advance(double now) {
    m_now = now;
    // A step of the clock back before the search, or too little ahead: searched again.
    if (!m_searched || now < m_searchedFrom || now > m_searchedUntil - kSearchAgain) {
        search(now);
    }
    // The current pass is closed before a new one is sought, so one advance can finish one pass
    // and begin the next.
    if (m_current && now >= m_current->pass.los) {
        m_lastLos = m_current->pass.los;
        m_finished.push_back(*m_current);
        m_current.reset();
    }
    if (m_current) {
        return;
    }
    for (const Pass& pass : m_passes) {
        // A pass already watched, found again by a later search, is not watched twice.
        if (pass.aos <= now && now < pass.los && pass.los > m_lastLos + 1.0) {
            m_current = WatchedPass{pass, 0, pass.aos < m_startedAt};
            break;
        }
    }
}

void PassTracker::noteBeacon(double at) {
    // Advancing first closes a pass whose set lies before the beacon, so the beacon is not counted
    // in it.
    if (at > m_now) {
        advance(at);
    }
    if (m_current && at >= m_current->pass.aos && at <= m_current->pass.los) {
        // Both bounds are inclusive: a beacon at the exact rise or set counts in the pass.
        ++m_current->beacons;
    } else {
        // A beacon time earlier than the last advance whose pass has already been closed also
        // lands here.
        ++m_outside;
    }
}

std::vector<WatchedPass> PassTracker::takeFinished() {
    return std::exchange(m_finished, {});
}

std::optional<Pass> PassTracker::next() const {
    for (const Pass& pass : m_passes) {
        // Passes are kept in scan order, earliest first, so the first later rise is the next one.
        // Until an advance has searched, the list is empty and none is returned.
        if (pass.aos > m_now) {
            return pass;
        }
    }
    return std::nullopt;
}

} // namespace kavetra::orbit
