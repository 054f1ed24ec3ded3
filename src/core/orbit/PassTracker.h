#pragma once

#include "core/orbit/ElementSet.h"
#include "core/orbit/Frames.h"
#include "core/orbit/Passes.h"
#include "core/orbit/Sgp4.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavetra::orbit {

// What following the satellite from one place needs: its elements and their model, the place,
// and the lowest elevation that counts as a pass. Made once per element set; const, so one
// serves the station's thread and its web server's at once.
struct Sky {
    Sky(ElementSet elements, double latitude, double longitude, double altitudeMetres,
        double minElevation);

    ElementSet elements;
    Sgp4 model;
    Observer observer;
    double latitude;
    double longitude;
    double altitudeMetres;
    double minElevation;
};

// Elements older than this at `now` are stale (PassReport.h says why).
bool elementsStale(const Sky& sky, double now);

// A pass the station watched: the beacons received from its rise to its set.
struct WatchedPass {
    Pass pass;
    long long beacons = 0;
    // The station started after the rise: the beacons before its start are not counted.
    bool partial = false;
};

// A pass whose culmination reaches this and that brings no beacon is a missed pass: the
// satellite was high enough that a working station hears it.
inline constexpr double kMissedPassElevation = 30.0;
bool missedPass(const WatchedPass& watched);

// Follows the satellite pass by pass as the clock goes on: which pass goes on now, which comes
// next, and, for every pass that ends, the beacons received during it. Beacons received while
// no pass goes on are counted apart: many of them mean wrong elements or a wrong place.
// Times are UTC seconds since 1970; the clock may step (a pass skipped by a step forward is not
// watched, and so not reported).
class PassTracker {
public:
    // `startedAt`: when the station started; a pass that rose before is partial.
    PassTracker(std::shared_ptr<const Sky> sky, double startedAt);

    // New elements (fetched again): the passes to come are searched again; the pass going on
    // keeps its times and beacons until it ends.
    void setSky(std::shared_ptr<const Sky> sky);
    const std::shared_ptr<const Sky>& sky() const { return m_sky; }

    // The clock reads `now`: a pass that ended by then is finished, one that rose begins.
    void advance(double now);
    // A beacon received at `at`: counted in the pass going on then, else outside every pass.
    void noteBeacon(double at);
    // The passes finished since the last call, in order.
    std::vector<WatchedPass> takeFinished();

    // The pass going on at the last advance, with its beacons so far.
    const std::optional<WatchedPass>& current() const { return m_current; }
    // The first pass that rises after the last advance.
    std::optional<Pass> next() const;
    unsigned long long beaconsOutside() const { return m_outside; }
    // Why the model has no position at some moment searched (a decayed orbit); empty while it
    // has.
    const std::string& error() const { return m_error; }

private:
    void search(double now);

    std::shared_ptr<const Sky> m_sky;
    double m_startedAt;
    double m_now = 0;
    std::vector<Pass> m_passes;
    double m_searchedFrom = 0;
    double m_searchedUntil = 0;
    bool m_searched = false;
    std::optional<WatchedPass> m_current;
    // The set of the last pass watched: a search again never gives it a second time.
    double m_lastLos = 0;
    std::vector<WatchedPass> m_finished;
    unsigned long long m_outside = 0;
    std::string m_error;
};

} // namespace kavetra::orbit
