#include "core/orbit/RecordPositions.h"

#include <algorithm>
#include <cmath>

namespace kavetra::orbit {

namespace {

// Exact propagations per revolution. The cubic's error grows with the fourth power of the
// step: for a low circular orbit (95 minutes) a step of a 120th of a revolution (47 s) misses
// by some 15 cm, a Molniya orbit near its perigee by some 6 m, where the tests allow 10 m.
constexpr double kStepsPerRevolution = 120.0;

} // namespace

RecordPositions::RecordPositions(const ElementSet& elements, std::optional<Observer> station)
    : m_model(elements), m_station(std::move(station)) {
    // Near perigee an eccentric orbit turns faster than its mean motion: by (1 + e)² /
    // (1 - e²)^1.5. The step shrinks as much, so that the error stays that of a circular orbit.
    const double e = std::clamp(elements.eccentricity, 0.0, 0.99);
    const double speedUp = (1.0 + e) * (1.0 + e) / std::pow(1.0 - e * e, 1.5);
    const double period = m_model.periodMinutes() * 60.0;
    m_step = std::isfinite(period) && period > 0.0
                 ? std::clamp(period / kStepsPerRevolution / speedUp, 1.0, 600.0)
                 : 60.0;
}

RecordPosition RecordPositions::fromTeme(const StateVector& teme, double unixSeconds) const {
    const EarthFixed fixed = earthFixedFromTeme(teme, unixSeconds);
    const Geodetic point = geodeticFromEarthFixed(fixed.position);
    RecordPosition position;
    position.latitude = point.latitude;
    position.longitude = point.longitude;
    position.heightKm = point.height;
    if (m_station) {
        const LookAngles look = m_station->look(fixed);
        position.look = RecordLook{look.elevation, look.azimuth, look.range};
    }
    return position;
}

std::optional<RecordPosition> RecordPositions::exactAt(double unixSeconds) const {
    const Propagation propagation = m_model.propagate(unixSeconds);
    if (!propagation.ok()) {
        return std::nullopt;
    }
    return fromTeme(propagation.state, unixSeconds);
}

std::optional<RecordPosition> PositionCursor::at(double unixSeconds) {
    if (!std::isfinite(unixSeconds)) {
        return std::nullopt;
    }
    const double step = m_positions->step();
    const auto index = static_cast<long long>(std::floor(unixSeconds / step));
    if (m_index != index) {
        const Sgp4& model = m_positions->model();
        // The next step's start is this one's end: records in order propagate once per step.
        // Both ends are whole multiples of the step, the same moment however they are reached.
        Propagation first;
        if (m_index && *m_index + 1 == index && m_ends) {
            first.state = m_end;
        } else {
            first = model.propagate(static_cast<double>(index) * step);
        }
        const Propagation second = model.propagate(static_cast<double>(index + 1) * step);
        m_index = index;
        m_ends = first.ok() && second.ok();
        m_start = first.state;
        m_end = second.state;
    }
    if (!m_ends) {
        // An end without a position (the orbit decays within the step): the moment itself.
        return m_positions->exactAt(unixSeconds);
    }
    // Cubic Hermite on [0, 1] in units of the step; velocities are km/s, so scaled by it.
    const double s = unixSeconds / step - static_cast<double>(index);
    const double s2 = s * s;
    const double s3 = s2 * s;
    const double h00 = 2 * s3 - 3 * s2 + 1;
    const double h10 = s3 - 2 * s2 + s;
    const double h01 = -2 * s3 + 3 * s2;
    const double h11 = s3 - s2;
    StateVector state;
    for (int i = 0; i < 3; ++i) {
        state.position[i] = h00 * m_start.position[i] + h10 * step * m_start.velocity[i] +
                            h01 * m_end.position[i] + h11 * step * m_end.velocity[i];
        // The look uses the velocity for the range rate only, which no record shows: the chord's.
        state.velocity[i] = (m_end.position[i] - m_start.position[i]) / step;
    }
    return m_positions->fromTeme(state, unixSeconds);
}

} // namespace kavetra::orbit
