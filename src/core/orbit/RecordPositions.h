#pragma once

#include "core/orbit/Frames.h"
#include "core/orbit/Sgp4.h"

#include <optional>

namespace kavetra::orbit {

// How the station saw the satellite when a record was received: degrees and km.
struct RecordLook {
    double elevation = 0;
    double azimuth = 0;
    double rangeKm = 0;
};

// Where the satellite was when a record was received: the point below it (degrees, height
// above the WGS-84 ellipsoid in km), and the look from the station when one is given. The
// `position` of the JSON record and the position columns of the CSV table.
struct RecordPosition {
    double latitude = 0;
    double longitude = 0;
    double heightKm = 0;
    std::optional<RecordLook> look;
};

// The positions of records from one element set and, optionally, one station. Made once and
// shared read-only by the threads that format records; each thread asks through a
// PositionCursor of its own.
class RecordPositions {
public:
    RecordPositions(const ElementSet& elements, std::optional<Observer> station);

    const Sgp4& model() const { return m_model; }
    bool hasStation() const { return m_station.has_value(); }
    // The spacing of the exact propagations a cursor interpolates between, in seconds.
    double step() const { return m_step; }

    // The position from a propagation at that very moment; none when the model has none then
    // (a decayed orbit).
    std::optional<RecordPosition> exactAt(double unixSeconds) const;
    // The position of a state of the model's frame at that moment.
    RecordPosition fromTeme(const StateVector& teme, double unixSeconds) const;

private:
    Sgp4 m_model;
    std::optional<Observer> m_station;
    double m_step = 60;
};

// Positions between exact propagations at whole multiples of RecordPositions::step(): the
// model's position is interpolated by the cubic that matches position and velocity at both
// ends (for a low orbit some 15 cm from the exact one; the tests hold it to 10 m), then
// turned to the Earth and seen from the station exactly. Records come in time order, a few per
// step, so most of them cost no propagation. The steps lie on a fixed grid: a record's position
// does not depend on the records before it, nor on which thread formats it.
class PositionCursor {
public:
    explicit PositionCursor(const RecordPositions& positions) : m_positions(&positions) {}

    std::optional<RecordPosition> at(double unixSeconds);

private:
    const RecordPositions* m_positions;
    // The step's index (start / step) whose ends are held; none before the first.
    std::optional<long long> m_index;
    bool m_ends = false; // both ends have a position
    StateVector m_start{};
    StateVector m_end{};
};

} // namespace kavetra::orbit
