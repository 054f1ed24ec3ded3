#pragma once

#include "core/orbit/ElementSet.h"

#include <array>
#include <string_view>

namespace kavetra::orbit {

using Vector3 = std::array<double, 3>;

// Why a propagation has no position, numbered as the published model numbers them.
enum class OrbitError {
    None = 0,
    MeanEccentricity = 1,      // the mean eccentricity left 0 <= e < 1
    MeanMotion = 2,            // the mean motion fell to zero or below
    PerturbedEccentricity = 3, // the eccentricity with the lunar-solar terms left 0 to 1
    SemiLatusRectum = 4,       // the orbit's semi-latus rectum became negative
    Suborbital = 5,            // kept for the numbering; the model no longer gives it
    Decayed = 6,               // the satellite is below the Earth's surface: it has decayed
};

// "the orbit has decayed (the satellite would be below the Earth's surface)" and the like.
std::string_view orbitErrorText(OrbitError error);

// Position (km) and velocity (km/s) in the true-equator, mean-equinox frame of the model.
struct StateVector {
    Vector3 position{};
    Vector3 velocity{};
};

struct Propagation {
    OrbitError error = OrbitError::None;
    StateVector state;

    bool ok() const { return error == OrbitError::None; }
};

// The simplified general perturbations model of the two-line element sets, near-Earth and
// deep-space (orbits of 225 minutes and more: lunar and solar terms, the 12-hour and
// one-day resonances), with the WGS-72 constants the element sets are made with, in the
// improved operation mode (the sidereal time of the epoch from the 1982 formula).
//
// Made once per element set; propagate() is const and keeps no state between calls, so one
// model serves several threads.
class Sgp4 {
public:
    explicit Sgp4(const ElementSet& elements);

    // The state `minutes` after the epoch (negative: before it).
    Propagation propagateMinutes(double minutes) const;
    // The state at a UTC time in seconds since 1970.
    Propagation propagate(double unixSeconds) const;

    const ElementSet& elements() const { return m_elements; }
    bool deepSpace() const { return m_deepSpace; }
    // The orbital period in minutes, from the model's mean motion.
    double periodMinutes() const;

private:
    void initialiseDeepSpace(double epoch);

    ElementSet m_elements;
    double m_epochUnixSeconds = 0;

    // Mean elements at the epoch (radians, radians per minute; the mean motion without
    // the Kozai correction).
    double m_inclination = 0, m_node = 0, m_eccentricity = 0, m_perigee = 0, m_meanAnomaly = 0;
    double m_meanMotion = 0, m_bstar = 0, m_semiMajorAxis = 0;
    double m_cosInclination = 0, m_sinInclination = 0;
    double m_sinMeanAnomaly = 0;

    // Secular rates and drag coefficients.
    double m_meanAnomalyRate = 0, m_perigeeRate = 0, m_nodeRate = 0;
    double m_c1 = 0, m_c4 = 0, m_c5 = 0, m_eta = 0, m_d2 = 0, m_d3 = 0, m_d4 = 0;
    double m_t2cof = 0, m_t3cof = 0, m_t4cof = 0, m_t5cof = 0;
    double m_omegaCoefficient = 0, m_meanAnomalyCoefficient = 0, m_nodeCoefficient = 0;
    double m_delM0 = 0;
    double m_xlcof = 0, m_aycof = 0;
    double m_con41 = 0, m_x1mth2 = 0, m_x7thm1 = 0;
    bool m_simple = false; // perigee below 220 km or deep space: the drag terms of lower order
    bool m_deepSpace = false;

    // Deep space: the lunar-solar periodics and the resonance.
    struct DeepSpace {
        // Periodics of the sun (s) and the moon (l).
        double e3 = 0, ee2 = 0, se2 = 0, se3 = 0, sgh2 = 0, sgh3 = 0, sgh4 = 0, sh2 = 0, sh3 = 0;
        double si2 = 0, si3 = 0, sl2 = 0, sl3 = 0, sl4 = 0;
        double xgh2 = 0, xgh3 = 0, xgh4 = 0, xh2 = 0, xh3 = 0, xi2 = 0, xi3 = 0;
        double xl2 = 0, xl3 = 0, xl4 = 0, zmol = 0, zmos = 0;
        // Secular rates of the lunar-solar terms.
        double dedt = 0, didt = 0, dmdt = 0, dnodt = 0, domdt = 0;
        // Resonance: 0 none, 1 one-day, 2 half-day.
        int resonance = 0;
        double d2201 = 0, d2211 = 0, d3210 = 0, d3222 = 0, d4410 = 0, d4422 = 0;
        double d5220 = 0, d5232 = 0, d5421 = 0, d5433 = 0;
        double del1 = 0, del2 = 0, del3 = 0;
        double xfact = 0, xlamo = 0;
        double siderealAtEpoch = 0;
    } m_ds;
};

// Greenwich mean sidereal time (radians, 0 to 2 pi) of the 1982 formula, at a Julian day of UT1.
double gmst1982(double julianDayUt1);

} // namespace kavetra::orbit
