/*
 * Turns an element set into position and velocity at any moment. The constructor converts angles
 * from degrees and the mean motion from revolutions per day to radians per minute, recovers the
 * model's mean motion, and precomputes drag, gravity and, for periods of 225 minutes or more,
 * lunar, solar and resonance coefficients via initialiseDeepSpace. propagate turns Unix seconds
 * into minutes from the epoch; propagateMinutes then applies secular changes, deep-space secular
 * and resonance terms, lunar-solar periodics, long-period terms, Kepler's equation and
 * short-period terms. The state comes out in km and km/s. Failures set Propagation::error, and
 * Decayed alone still carries a filled state.
 */
#include "core/orbit/Sgp4.h"

#include <cmath>
#include <numbers>

namespace kavetra::orbit {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kTwoThirds = 2.0 / 3.0;
constexpr double kDegree = kPi / 180.0;

// WGS-72, the Earth the element sets are fitted with.
constexpr double kMu = 398600.8;          // km³/s²
constexpr double kEarthRadius = 6378.135; // km
constexpr double kJ2 = 0.001082616;
constexpr double kJ3 = -0.00000253881;
constexpr double kJ4 = -0.00000165597;
constexpr double kJ3OverJ2 = kJ3 / kJ2;
// Radians per minute at one Earth radius, from sqrt(mu / R³) per second times 60: a mean motion of
// kXke / a^1.5 with a in Earth radii is in radians per minute. It works out to about 0.0744.
const double kXke = 60.0 / std::sqrt(kEarthRadius * kEarthRadius * kEarthRadius / kMu);
// Converts the model's velocity unit (Earth radii per 1/kXke minutes) into km/s, used once at the
// end of propagateMinutes.
const double kKmPerSecond = kEarthRadius * kXke / 60.0;

constexpr double kMinutesPerDay = 1440.0;
// The 1.5e-12 that keeps the long-period terms finite at an inclination of 180°.
constexpr double kSmall = 1.5e-12;

// Rate of the Earth's rotation over the sidereal angle, radians per minute.
constexpr double kSiderealRate = 4.37526908801129966e-3;

// Lunar and solar constants.
constexpr double kZns = 1.19459e-5;
constexpr double kZes = 0.01675;
constexpr double kZnl = 1.5835218e-4;
constexpr double kZel = 0.05490;

// Maps an angle into [0, 2π). std::fmod keeps the sign of its first argument, so a negative
// remainder gets one turn added: -0.5 becomes about 5.783.
double positiveModulo(double angle) {
    double value = std::fmod(angle, kTwoPi);
    if (value < 0.0) {
        value += kTwoPi;
    }
    return value;
}

} // namespace

double gmst1982(double julianDayUt1) {
    const double centuries = (julianDayUt1 - 2451545.0) / 36525.0;
    // Seconds of time; 1 s of time is 1/240 of a degree.
    const double seconds = -6.2e-6 * centuries * centuries * centuries +
                           0.093104 * centuries * centuries +
                           (876600.0 * 3600.0 + 8640184.812866) * centuries + 67310.54841;
    return positiveModulo(std::fmod(seconds * kDegree / 240.0, kTwoPi));
}

// Fixed text for each error; a value outside the listed cases falls through to "unknown error".
std::string_view orbitErrorText(OrbitError error) {
    switch (error) {
    case OrbitError::None:
        return "no error";
    case OrbitError::MeanEccentricity:
        return "the mean eccentricity is out of range (not from 0 to below 1)";
    case OrbitError::MeanMotion:
        return "the mean motion fell to zero or below";
    case OrbitError::PerturbedEccentricity:
        return "the perturbed eccentricity is out of range (not from 0 to 1)";
    case OrbitError::SemiLatusRectum:
        return "the orbit's semi-latus rectum is negative";
    case OrbitError::Suborbital:
        return "the epoch elements are sub-orbital";
    case OrbitError::Decayed:
        return "the orbit has decayed (the satellite would be below the Earth's surface)";
    }
    return "unknown error";
}

// Only the constructor and initialiseDeepSpace write the members; propagate and propagateMinutes
// are const and read them.
Sgp4::Sgp4(const ElementSet& elements) : m_elements(elements) {
    m_epochUnixSeconds = elements.epochUnixSeconds();
    // A full turn per day spread over 1440 minutes: 15.5 revolutions per day becomes about 0.0676
    // rad/min.
    const double radiansPerMinute = kTwoPi / kMinutesPerDay; // from revolutions per day
    const double kozaiMotion = elements.meanMotion * radiansPerMinute;
    m_bstar = elements.bstar;
    m_inclination = elements.inclination * kDegree;
    m_node = elements.rightAscension * kDegree;
    m_eccentricity = elements.eccentricity;
    m_perigee = elements.argumentOfPerigee * kDegree;
    m_meanAnomaly = elements.meanAnomaly * kDegree;

    // The mean motion of the element set is Kozai's; the model wants Brouwer's.
    const double e0 = m_eccentricity;
    const double eccentricitySquared = e0 * e0;
    const double beta0Squared = 1.0 - eccentricitySquared;
    const double beta0 = std::sqrt(beta0Squared);
    const double cosI = std::cos(m_inclination);
    const double cosI2 = cosI * cosI;
    // Semi-major axis in Earth radii from the element-set motion. For 0.0676 rad/min, (0.0744 /
    // 0.0676)^(2/3) ≈ 1.066, some 420 km above the equatorial radius.
    const double a1 = std::pow(kXke / kozaiMotion, kTwoThirds);
    const double d1 = 0.75 * kJ2 * (3.0 * cosI2 - 1.0) / (beta0 * beta0Squared);
    // Two passes of the J2 correction: delta from a1 gives a0, delta is taken again from a0, and
    // the element-set motion divided by 1 + delta is the one every later rate uses.
    double delta = d1 / (a1 * a1);
    const double a0 =
        a1 * (1.0 - delta * delta - delta * (1.0 / 3.0 + 134.0 * delta * delta / 81.0));
    delta = d1 / (a0 * a0);
    m_meanMotion = kozaiMotion / (1.0 + delta);
    const double a = std::pow(kXke / m_meanMotion, kTwoThirds);
    m_semiMajorAxis = a;
    const double sinI = std::sin(m_inclination);
    m_cosInclination = cosI;
    m_sinInclination = sinI;
    // Semi-latus rectum at the epoch, in Earth radii.
    const double p0 = a * beta0Squared;
    const double con42 = 1.0 - 5.0 * cosI2;
    // Simplifies to 3 cos²i − 1, the same expression the deep-space branch of propagateMinutes
    // recomputes from the perturbed inclination.
    m_con41 = -con42 - cosI2 - cosI2;
    const double p0Squared = p0 * p0;
    const double perigeeRadius = a * (1.0 - e0); // Earth radii
    // Days since Julian day 2433281.5; the deep-space set-up takes this count, and the next line
    // adds the offset back for gmst1982.
    const double epoch = elements.epochJulianDay + elements.epochJulianFraction - 2433281.5;
    m_ds.siderealAtEpoch = gmst1982(epoch + 2433281.5);

    // The atmosphere's density: the s and q0 of the power law, lowered for low perigees.
    m_simple = perigeeRadius < 220.0 / kEarthRadius + 1.0;
    // The density parameter s sits 78 km up and q0 at 120 km unless the perigee is below 156 km.
    // Then s = perigee − 78 km, floored at 20 km for perigees under 98 km: a 130 km perigee gives
    // 52 km, a 90 km one gives 20 km.
    double s = 78.0 / kEarthRadius + 1.0;
    double qms2t = std::pow((120.0 - 78.0) / kEarthRadius, 4.0);
    const double perigeeHeight = (perigeeRadius - 1.0) * kEarthRadius;
    if (perigeeHeight < 156.0) {
        double sHeight = perigeeHeight - 78.0;
        if (perigeeHeight < 98.0) {
            sHeight = 20.0;
        }
        qms2t = std::pow((120.0 - sHeight) / kEarthRadius, 4.0);
        s = sHeight / kEarthRadius + 1.0;
    }
    const double pinvsq = 1.0 / p0Squared;
    // Both a and s are in Earth radii; xi feeds every drag coefficient below.
    const double xi = 1.0 / (a - s);
    m_eta = a * e0 * xi;
    const double eta2 = m_eta * m_eta;
    const double eeta = e0 * m_eta;
    // The absolute value keeps the 3.5th power real should eta exceed 1.
    const double psi2 = std::fabs(1.0 - eta2);
    const double coef = qms2t * std::pow(xi, 4.0);
    const double coef1 = coef / std::pow(psi2, 3.5);
    const double c2 = coef1 * m_meanMotion *
                      (a * (1.0 + 1.5 * eta2 + eeta * (4.0 + eta2)) +
                       0.375 * kJ2 * xi / psi2 * m_con41 * (8.0 + 3.0 * eta2 * (8.0 + eta2)));
    // Drag scales with bstar: a bstar of zero makes c1, and with it the shrinking of the
    // semi-major axis through tempa in propagateMinutes, zero.
    m_c1 = m_bstar * c2;
    double c3 = 0.0;
    // c3 divides by the eccentricity, so near-circular orbits (e ≤ 1e-4) keep it at zero.
    if (e0 > 1.0e-4) {
        c3 = -2.0 * coef * xi * kJ3OverJ2 * m_meanMotion * sinI / e0;
    }
    // sin²i, reused by the short-period terms for near-Earth orbits.
    m_x1mth2 = 1.0 - cosI2;
    m_c4 = 2.0 * m_meanMotion * coef1 * a * beta0Squared *
           (m_eta * (2.0 + 0.5 * eta2) + e0 * (0.5 + 2.0 * eta2) -
            kJ2 * xi / (a * psi2) *
                (-3.0 * m_con41 * (1.0 - 2.0 * eeta + eta2 * (1.5 - 0.5 * eeta)) +
                 0.75 * m_x1mth2 * (2.0 * eta2 - eeta * (1.0 + eta2)) * std::cos(2.0 * m_perigee)));
    // The drag coefficient of the sin M term that propagateMinutes subtracts from the eccentricity
    // when m_simple is unset.
    m_c5 = 2.0 * coef1 * a * beta0Squared * (1.0 + 2.75 * (eta2 + eeta) + eeta * eta2);

    // Secular rates of the mean anomaly, the perigee and the node from J2 and J4.
    const double cosI4 = cosI2 * cosI2;
    // temp1 to temp3 are the J2, J2² and J4 factors shared by the three secular rates below, all
    // in radians per minute.
    const double temp1 = 1.5 * kJ2 * pinvsq * m_meanMotion;
    const double temp2 = 0.5 * temp1 * kJ2 * pinvsq;
    const double temp3 = -0.46875 * kJ4 * pinvsq * pinvsq * m_meanMotion;
    m_meanAnomalyRate = m_meanMotion + 0.5 * temp1 * beta0 * m_con41 +
                        0.0625 * temp2 * beta0 * (13.0 - 78.0 * cosI2 + 137.0 * cosI4);
    m_perigeeRate = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosI2 + 395.0 * cosI4) +
                    temp3 * (3.0 - 36.0 * cosI2 + 49.0 * cosI4);
    const double nodeRateJ2 = -temp1 * cosI;
    m_nodeRate = nodeRateJ2 +
                 (0.5 * temp2 * (4.0 - 19.0 * cosI2) + 2.0 * temp3 * (3.0 - 7.0 * cosI2)) * cosI;
    m_omegaCoefficient = m_bstar * c3 * std::cos(m_perigee);
    m_meanAnomalyCoefficient = 0.0;
    // eeta is e0 × eta and eta is zero for a circular orbit, so the coefficient is set only above
    // the same 1e-4 threshold.
    if (e0 > 1.0e-4) {
        m_meanAnomalyCoefficient = -kTwoThirds * coef * m_bstar / eeta;
    }
    // Multiplies t² in the node's drag term in propagateMinutes.
    m_nodeCoefficient = 3.5 * beta0Squared * nodeRateJ2 * m_c1;
    m_t2cof = 1.5 * m_c1;
    // Long-period terms; at 180° the divisor 1 + cos i would be zero.
    const double onePlusCos = std::fabs(cosI + 1.0) > kSmall ? 1.0 + cosI : kSmall;
    // J3 long-period coefficients; propagateMinutes applies them to the mean longitude and to
    // e·sin ω, and recomputes them from the perturbed inclination for deep-space orbits.
    m_xlcof = -0.25 * kJ3OverJ2 * sinI * (3.0 + 5.0 * cosI) / onePlusCos;
    m_aycof = -0.5 * kJ3OverJ2 * sinI;
    const double delM = 1.0 + m_eta * std::cos(m_meanAnomaly);
    // The cube at the epoch, subtracted in propagateMinutes so that the drag change of the mean
    // anomaly starts at zero at t = 0.
    m_delM0 = delM * delM * delM;
    m_sinMeanAnomaly = std::sin(m_meanAnomaly);
    m_x7thm1 = 7.0 * cosI2 - 1.0;

    // A period of 225 minutes or more is deep space. At 0.0676 rad/min the period is 92.9 minutes,
    // near-Earth; at 0.004375 it is about 1436 minutes, deep space. Setting m_simple too means the
    // higher-order drag terms are never made for deep-space orbits.
    if (kTwoPi / m_meanMotion >= 225.0) {
        m_deepSpace = true;
        m_simple = true;
        // Must follow the secular rates above: the resonance set-up reads m_meanAnomalyRate,
        // m_perigeeRate and m_nodeRate.
        initialiseDeepSpace(epoch);
    }

    // Drag coefficients of powers up to t⁵: d2 to d4 shrink the semi-major axis, t3cof to t5cof
    // add to the mean anomaly.
    if (!m_simple) {
        const double c1Squared = m_c1 * m_c1;
        m_d2 = 4.0 * a * xi * c1Squared;
        const double temp = m_d2 * xi * m_c1 / 3.0;
        m_d3 = (17.0 * a + s) * temp;
        m_d4 = 0.5 * temp * a * xi * (221.0 * a + 31.0 * s) * m_c1;
        m_t3cof = m_d2 + 2.0 * c1Squared;
        m_t4cof = 0.25 * (3.0 * m_d3 + m_c1 * (12.0 * m_d2 + 10.0 * c1Squared));
        m_t5cof = 0.2 * (3.0 * m_d4 + 12.0 * m_c1 * m_d3 + 6.0 * m_d2 * m_d2 +
                         15.0 * c1Squared * (2.0 * m_d2 + c1Squared));
    }
}

// The lunar and solar coefficients at the epoch, their secular rates, and the terms of a
// resonance with the Earth's gravity field.
void Sgp4::initialiseDeepSpace(double epoch) {
    // All results go into m_ds, which propagateMinutes reads only when m_deepSpace is set.
    DeepSpace& ds = m_ds;
    const double c1ss = 2.9864797e-6;
    const double c1l = 4.7968065e-7;
    const double zsinis = 0.39785416;
    const double zcosis = 0.91744867;
    const double zcosgs = 0.1945905;
    const double zsings = -0.98088458;

    const double em = m_eccentricity;
    const double nm = m_meanMotion;
    const double snodm = std::sin(m_node);
    const double cnodm = std::cos(m_node);
    const double sinomm = std::sin(m_perigee);
    const double cosomm = std::cos(m_perigee);
    const double sinim = m_sinInclination;
    const double cosim = m_cosInclination;
    const double emsq = em * em;
    const double betasq = 1.0 - emsq;
    const double rtemsq = std::sqrt(betasq);

    // The moon's node and its orbit's orientation at the epoch.
    const double day = epoch + 18261.5;
    // std::fmod may leave a negative angle here; only its sine and cosine are used, directly and
    // through zx below.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, kTwoPi);
    const double stem = std::sin(xnodce);
    const double ctem = std::cos(xnodce);
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    const double gam = 5.8351514 + 0.0019443680 * day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    // atan2 places the angle in the right quadrant before the linear terms are added.
    zx = std::atan2(zx, zy);
    zx = gam + zx - xnodce;
    const double zcosgl = std::cos(zx);
    const double zsingl = std::sin(zx);

    // The same sums for the sun (first) and the moon (second).
    struct Body {
        double s1, s2, s3, s4, s5, s6, s7;
        double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
    };
    // One routine for both bodies: the body's orientation angles are combined with the satellite's
    // inclination, then rotated by its perigee into the direction cosines x1…x8. From these come
    // the z sums and the s scalings (cc over the mean motion), which become the eccentricity,
    // inclination, mean-longitude, perigee and node terms. s2 divides by sqrt(1 − e²), so it grows
    // without bound as e nears 1.
    auto body = [&](double zcosg, double zsing, double zcosi, double zsini, double zcosh,
                    double zsinh, double cc) {
        Body b{};
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = cosim * a7 + sinim * a8;
        const double a4 = cosim * a9 + sinim * a10;
        const double a5 = -sinim * a7 + cosim * a8;
        const double a6 = -sinim * a9 + cosim * a10;

        const double x1 = a1 * cosomm + a2 * sinomm;
        const double x2 = a3 * cosomm + a4 * sinomm;
        const double x3 = -a1 * sinomm + a2 * cosomm;
        const double x4 = -a3 * sinomm + a4 * cosomm;
        const double x5 = a5 * sinomm;
        const double x6 = a6 * sinomm;
        const double x7 = a5 * cosomm;
        const double x8 = a6 * cosomm;

        b.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        b.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        b.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        b.z1 = 3.0 * (a1 * a1 + a2 * a2) + b.z31 * emsq;
        b.z2 = 6.0 * (a1 * a3 + a2 * a4) + b.z32 * emsq;
        b.z3 = 3.0 * (a3 * a3 + a4 * a4) + b.z33 * emsq;
        b.z11 = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        b.z12 = -6.0 * (a1 * a6 + a3 * a5) +
                emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        b.z13 = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        b.z21 = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        b.z22 = 6.0 * (a4 * a5 + a2 * a6) +
                emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        b.z23 = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        // Overwrites z1…z3 with their doubled values plus (1 − e²) times z31…z33, so z31…z33 must
        // already be filled, as they are above.
        b.z1 = b.z1 + b.z1 + betasq * b.z31;
        b.z2 = b.z2 + b.z2 + betasq * b.z32;
        b.z3 = b.z3 + b.z3 + betasq * b.z33;
        b.s3 = cc / nm;
        b.s2 = -0.5 * b.s3 / rtemsq;
        b.s4 = b.s3 * rtemsq;
        b.s1 = -15.0 * em * b.s4;
        b.s5 = x1 * x3 + x2 * x4;
        b.s6 = x2 * x3 + x1 * x4;
        b.s7 = x2 * x4 - x1 * x3;
        return b;
    };
    // The sun is taken against the satellite's own node; the moon against the node rotated by the
    // moon's node angle, hence the sum and difference forms of the last two angles.
    const Body sun = body(zcosgs, zsings, zcosis, zsinis, cnodm, snodm, c1ss);
    const Body moon = body(zcosgl, zsingl, zcosil, zsinil, zcoshl * cnodm + zsinhl * snodm,
                           snodm * zcoshl - cnodm * zsinhl, c1l);

    // Phases of the moon and sun at the epoch; propagateMinutes advances them by kZnl and kZns per
    // minute.
    ds.zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, kTwoPi);
    ds.zmos = std::fmod(6.2565837 + 0.017201977 * day, kTwoPi);

    // Coefficients of the periodic terms: propagateMinutes multiplies them by f2, f3 and sin zf at
    // each call.
    ds.se2 = 2.0 * sun.s1 * sun.s6;
    ds.se3 = 2.0 * sun.s1 * sun.s7;
    ds.si2 = 2.0 * sun.s2 * sun.z12;
    ds.si3 = 2.0 * sun.s2 * (sun.z13 - sun.z11);
    ds.sl2 = -2.0 * sun.s3 * sun.z2;
    ds.sl3 = -2.0 * sun.s3 * (sun.z3 - sun.z1);
    ds.sl4 = -2.0 * sun.s3 * (-21.0 - 9.0 * emsq) * kZes;
    ds.sgh2 = 2.0 * sun.s4 * sun.z32;
    ds.sgh3 = 2.0 * sun.s4 * (sun.z33 - sun.z31);
    ds.sgh4 = -18.0 * sun.s4 * kZes;
    ds.sh2 = -2.0 * sun.s2 * sun.z22;
    ds.sh3 = -2.0 * sun.s2 * (sun.z23 - sun.z21);

    ds.ee2 = 2.0 * moon.s1 * moon.s6;
    ds.e3 = 2.0 * moon.s1 * moon.s7;
    ds.xi2 = 2.0 * moon.s2 * moon.z12;
    ds.xi3 = 2.0 * moon.s2 * (moon.z13 - moon.z11);
    ds.xl2 = -2.0 * moon.s3 * moon.z2;
    ds.xl3 = -2.0 * moon.s3 * (moon.z3 - moon.z1);
    ds.xl4 = -2.0 * moon.s3 * (-21.0 - 9.0 * emsq) * kZel;
    ds.xgh2 = 2.0 * moon.s4 * moon.z32;
    ds.xgh3 = 2.0 * moon.s4 * (moon.z33 - moon.z31);
    ds.xgh4 = -18.0 * moon.s4 * kZel;
    ds.xh2 = -2.0 * moon.s2 * moon.z22;
    ds.xh3 = -2.0 * moon.s2 * (moon.z23 - moon.z21);

    // Secular rates from the sun and the moon.
    const bool nearEquatorial = m_inclination < 5.2359877e-2 || m_inclination > kPi - 5.2359877e-2;
    const double ses = sun.s1 * kZns * sun.s5;
    const double sis = sun.s2 * kZns * (sun.z11 + sun.z13);
    const double sls = -kZns * sun.s3 * (sun.z1 + sun.z3 - 14.0 - 6.0 * emsq);
    const double sghs = sun.s4 * kZns * (sun.z31 + sun.z33 - 6.0);
    double shs = -kZns * sun.s2 * (sun.z21 + sun.z23);
    if (nearEquatorial) {
        shs = 0.0;
    }
    // At exactly zero inclination the division is skipped and the (zeroed) term stays as is.
    if (sinim != 0.0) {
        shs = shs / sinim;
    }
    // The sun's perigee rate minus the share that belongs to the node.
    const double sgs = sghs - cosim * shs;

    ds.dedt = ses + moon.s1 * kZnl * moon.s5;
    ds.didt = sis + moon.s2 * kZnl * (moon.z11 + moon.z13);
    ds.dmdt = sls - kZnl * moon.s3 * (moon.z1 + moon.z3 - 14.0 - 6.0 * emsq);
    const double sghl = moon.s4 * kZnl * (moon.z31 + moon.z33 - 6.0);
    double shll = -kZnl * moon.s2 * (moon.z21 + moon.z23);
    if (nearEquatorial) {
        shll = 0.0;
    }
    ds.domdt = sgs + sghl;
    ds.dnodt = shs;
    if (sinim != 0.0) {
        ds.domdt = ds.domdt - cosim / sinim * shll;
        ds.dnodt = ds.dnodt + shll / sinim;
    }

    // Resonance: a one-day orbit (period about 1 day), or a 12-hour one of eccentricity 0.5 and
    // more.
    ds.resonance = 0;
    // Mean motions between 0.0034906585 and 0.0052359877 rad/min are periods between 1800 and 1200
    // minutes.
    if (nm < 0.0052359877 && nm > 0.0034906585) {
        ds.resonance = 1;
    }
    // 8.26e-3 to 9.24e-3 rad/min are periods of about 761 to 680 minutes; the eccentricity must
    // also be 0.5 or more. If both ranges matched, this later test would win, but the two ranges
    // do not overlap.
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) {
        ds.resonance = 2;
    }
    if (ds.resonance == 0) {
        return;
    }
    // Sidereal angle at the epoch, brought into [0, 2π).
    const double theta = positiveModulo(ds.siderealAtEpoch);
    // The reciprocal of the semi-major axis in Earth radii; each higher degree of the gravity
    // terms below takes one more factor of it.
    const double aonv = std::pow(nm / kXke, kTwoThirds);
    // The g coefficients are polynomials in e switched at 0.65, 0.715 and 0.7; the f coefficients
    // depend only on the inclination.
    if (ds.resonance == 2) {
        const double root22 = 1.7891679e-6;
        const double root32 = 3.7393792e-7;
        const double root44 = 7.3636953e-9;
        const double root52 = 1.1428639e-7;
        const double root54 = 2.1765803e-9;
        const double cosisq = cosim * cosim;
        const double e = m_eccentricity;
        const double e2 = e * e;
        const double e3 = e * e2;
        const double g201 = -0.306 - (e - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g521, g532, g533;
        if (e <= 0.65) {
            g211 = 3.616 - 13.2470 * e + 16.2900 * e2;
            g310 = -19.302 + 117.3900 * e - 228.4190 * e2 + 156.5910 * e3;
            g322 = -18.9068 + 109.7927 * e - 214.6334 * e2 + 146.5816 * e3;
            g410 = -41.122 + 242.6940 * e - 471.0940 * e2 + 313.9530 * e3;
            g422 = -146.407 + 841.8800 * e - 1629.014 * e2 + 1083.4350 * e3;
            g520 = -532.114 + 3017.977 * e - 5740.032 * e2 + 3708.2760 * e3;
        } else {
            g211 = -72.099 + 331.819 * e - 508.738 * e2 + 266.724 * e3;
            g310 = -346.844 + 1582.851 * e - 2415.925 * e2 + 1246.113 * e3;
            g322 = -342.585 + 1554.908 * e - 2366.899 * e2 + 1215.972 * e3;
            g410 = -1052.797 + 4758.686 * e - 7193.992 * e2 + 3651.957 * e3;
            g422 = -3581.690 + 16178.110 * e - 24462.770 * e2 + 12422.520 * e3;
            if (e > 0.715) {
                g520 = -5149.66 + 29936.92 * e - 54087.36 * e2 + 31324.56 * e3;
            } else {
                g520 = 1464.74 - 4664.75 * e + 3763.64 * e2;
            }
        }
        if (e < 0.7) {
            g533 = -919.22770 + 4988.6100 * e - 9064.7700 * e2 + 5542.21 * e3;
            g521 = -822.71072 + 4568.6173 * e - 8491.4146 * e2 + 5337.524 * e3;
            g532 = -853.66600 + 4690.2500 * e - 8624.7700 * e2 + 5341.4 * e3;
        } else {
            g533 = -37995.780 + 161616.52 * e - 229838.20 * e2 + 109377.94 * e3;
            g521 = -51752.104 + 218913.95 * e - 309468.16 * e2 + 146349.42 * e3;
            g532 = -40023.880 + 170470.89 * e - 242699.48 * e2 + 115605.82 * e3;
        }
        const double sini2 = sinim * sinim;
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 = 9.84375 * sinim *
                            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
                             0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 =
            29.53125 * sinim * (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 =
            29.53125 * sinim * (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
        const double xno2 = nm * nm;
        const double ainv2 = aonv * aonv;
        double temp1 = 3.0 * xno2 * ainv2;
        double temp = temp1 * root22;
        ds.d2201 = temp * f220 * g201;
        ds.d2211 = temp * f221 * g211;
        temp1 = temp1 * aonv;
        temp = temp1 * root32;
        ds.d3210 = temp * f321 * g310;
        ds.d3222 = temp * f322 * g322;
        temp1 = temp1 * aonv;
        temp = 2.0 * temp1 * root44;
        ds.d4410 = temp * f441 * g410;
        ds.d4422 = temp * f442 * g422;
        temp1 = temp1 * aonv;
        temp = temp1 * root52;
        ds.d5220 = temp * f522 * g520;
        ds.d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * root54;
        ds.d5421 = temp * f542 * g521;
        ds.d5433 = temp * f543 * g533;
        // The resonant angle M + 2Ω − 2θ; propagateMinutes inverts this very sum to recover the
        // mean anomaly.
        ds.xlamo = std::fmod(m_meanAnomaly + m_node + m_node - theta - theta, kTwoPi);
        // The part of the resonant angle's rate that is not the mean motion, so that its rate
        // during integration is xni + xfact.
        ds.xfact = m_meanAnomalyRate + ds.dmdt + 2.0 * (m_nodeRate + ds.dnodt - kSiderealRate) -
                   m_meanMotion;
    } else {
        const double q22 = 1.7891679e-6;
        const double q31 = 2.1460748e-6;
        const double q33 = 2.2123015e-7;
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        double f330 = 1.0 + cosim;
        f330 = 1.875 * f330 * f330 * f330;
        const double del1 = 3.0 * nm * nm * aonv * aonv;
        ds.del2 = 2.0 * del1 * f220 * g200 * q22;
        ds.del3 = 3.0 * del1 * f330 * g300 * q33 * aonv;
        ds.del1 = del1 * f311 * g310 * q31 * aonv;
        // The one-day resonant angle M + Ω + ω − θ, inverted the same way in propagateMinutes.
        ds.xlamo = std::fmod(m_meanAnomaly + m_node + m_perigee - theta, kTwoPi);
        ds.xfact = m_meanAnomalyRate + (m_perigeeRate + m_nodeRate) - kSiderealRate + ds.dmdt +
                   ds.domdt + ds.dnodt - m_meanMotion;
    }
}

// From the model's mean motion: 0.0676 rad/min gives 92.9 minutes. RecordPositions falls back to a
// 60 s step when this is not finite and positive.
double Sgp4::periodMinutes() const {
    return kTwoPi / m_meanMotion;
}

// Minutes from the epoch; negative before it.
Propagation Sgp4::propagate(double unixSeconds) const {
    return propagateMinutes((unixSeconds - m_epochUnixSeconds) / 60.0);
}

// Each stage below feeds the next, and any failure returns at once with error set. The secular
// stage yields mean elements; the deep-space stages add lunar-solar effects. Kepler's equation and
// the short-period terms then give the state.
Propagation Sgp4::propagateMinutes(double t) const {
    Propagation result;

    // Secular gravity and drag.
    const double xmdf = m_meanAnomaly + m_meanAnomalyRate * t;
    const double argpdf = m_perigee + m_perigeeRate * t;
    const double nodedf = m_node + m_nodeRate * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + m_nodeCoefficient * t2;
    // tempa scales the semi-major axis (squared, below), tempe is taken from the eccentricity, and
    // templ is added to the mean anomaly in units of the mean motion.
    double tempa = 1.0 - m_c1 * t;
    double tempe = m_bstar * m_c4 * t;
    double templ = m_t2cof * t2;
    if (!m_simple) {
        const double delomg = m_omegaCoefficient * t;
        const double delmtemp = 1.0 + m_eta * std::cos(xmdf);
        // Zero at t = 0, because the epoch's cube is subtracted.
        const double delm = m_meanAnomalyCoefficient * (delmtemp * delmtemp * delmtemp - m_delM0);
        const double temp = delomg + delm;
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - m_d2 * t2 - m_d3 * t3 - m_d4 * t4;
        tempe = tempe + m_bstar * m_c5 * (std::sin(mm) - m_sinMeanAnomaly);
        templ = templ + m_t3cof * t3 + t4 * (m_t4cof + t * m_t5cof);
    }

    double nm = m_meanMotion;
    double em = m_eccentricity;
    double inclm = m_inclination;
    if (m_deepSpace) {
        const DeepSpace& ds = m_ds;
        // Secular lunar-solar effects.
        const double theta = std::fmod(ds.siderealAtEpoch + t * kSiderealRate, kTwoPi);
        em = em + ds.dedt * t;
        inclm = inclm + ds.didt * t;
        argpm = argpm + ds.domdt * t;
        nodem = nodem + ds.dnodt * t;
        mm = mm + ds.dmdt * t;

        // The integration restarts at the epoch on every call, so its cost grows with |t|: 10 days
        // (14400 minutes) take 20 steps of 720 minutes. Each step uses the first and second
        // derivatives; step2 is 720²/2. At t = 0 the loop ends on the first test.
        if (ds.resonance != 0) {
            // The resonance integrated from the epoch in steps of half a day (Euler-Maclaurin).
            const double fasx2 = 0.13130908;
            const double fasx4 = 2.8843198;
            const double fasx6 = 0.37448087;
            const double g22 = 5.7686396;
            const double g32 = 0.95240898;
            const double g44 = 1.8014998;
            const double g52 = 1.0508330;
            const double g54 = 4.4108898;
            const double step = 720.0;
            const double step2 = 259200.0;
            const double delt = t > 0.0 ? step : -step;
            double atime = 0.0;
            double xni = m_meanMotion;
            double xli = ds.xlamo;
            double xndt = 0, xldot = 0, xnddt = 0;
            double ft = 0.0;
            for (;;) {
                if (ds.resonance != 2) {
                    xndt = ds.del1 * std::sin(xli - fasx2) +
                           ds.del2 * std::sin(2.0 * (xli - fasx4)) +
                           ds.del3 * std::sin(3.0 * (xli - fasx6));
                    xldot = xni + ds.xfact;
                    xnddt = ds.del1 * std::cos(xli - fasx2) +
                            2.0 * ds.del2 * std::cos(2.0 * (xli - fasx4)) +
                            3.0 * ds.del3 * std::cos(3.0 * (xli - fasx6));
                    xnddt = xnddt * xldot;
                } else {
                    // The 12-hour resonance needs the perigee at the integration time, advanced at
                    // its secular rate.
                    const double xomi = m_perigee + m_perigeeRate * atime;
                    const double x2omi = xomi + xomi;
                    const double x2li = xli + xli;
                    xndt = ds.d2201 * std::sin(x2omi + xli - g22) + ds.d2211 * std::sin(xli - g22) +
                           ds.d3210 * std::sin(xomi + xli - g32) +
                           ds.d3222 * std::sin(-xomi + xli - g32) +
                           ds.d4410 * std::sin(x2omi + x2li - g44) +
                           ds.d4422 * std::sin(x2li - g44) + ds.d5220 * std::sin(xomi + xli - g52) +
                           ds.d5232 * std::sin(-xomi + xli - g52) +
                           ds.d5421 * std::sin(xomi + x2li - g54) +
                           ds.d5433 * std::sin(-xomi + x2li - g54);
                    xldot = xni + ds.xfact;
                    xnddt = ds.d2201 * std::cos(x2omi + xli - g22) +
                            ds.d2211 * std::cos(xli - g22) + ds.d3210 * std::cos(xomi + xli - g32) +
                            ds.d3222 * std::cos(-xomi + xli - g32) +
                            ds.d5220 * std::cos(xomi + xli - g52) +
                            ds.d5232 * std::cos(-xomi + xli - g52) +
                            2.0 * (ds.d4410 * std::cos(x2omi + x2li - g44) +
                                   ds.d4422 * std::cos(x2li - g44) +
                                   ds.d5421 * std::cos(xomi + x2li - g54) +
                                   ds.d5433 * std::cos(-xomi + x2li - g54));
                    xnddt = xnddt * xldot;
                }
                // When less than a step remains, the rates at atime are kept and the remainder ft
                // is covered below.
                if (std::fabs(t - atime) < step) {
                    ft = t - atime;
                    break;
                }
                xli = xli + xldot * delt + xndt * step2;
                xni = xni + xndt * delt + xnddt * step2;
                atime = atime + delt;
            }
            // Second-order extrapolation over the last ft minutes gives the mean motion and the
            // resonant angle at t.
            nm = xni + xndt * ft + xnddt * ft * ft * 0.5;
            const double xl = xli + xldot * ft + xndt * ft * ft * 0.5;
            // Inverts the resonant angles built in initialiseDeepSpace: M + 2Ω − 2θ for the
            // 12-hour case, M + Ω + ω − θ for the one-day case.
            if (ds.resonance != 1) {
                mm = xl - 2.0 * nodem + 2.0 * theta;
            } else {
                mm = xl - nodem - argpm + theta;
            }
            nm = m_meanMotion + (nm - m_meanMotion);
        }
    }

    // Returns before the power below is taken of a non-positive motion; the state is left as
    // Propagation defaults it.
    if (nm <= 0.0) {
        result.error = OrbitError::MeanMotion;
        return result;
    }
    // Drag shrinks the semi-major axis by tempa², and the mean motion is recomputed from it, so a
    // decaying orbit speeds up.
    const double am = std::pow(kXke / nm, kTwoThirds) * tempa * tempa;
    nm = kXke / std::pow(am, 1.5);
    em = em - tempe;
    // Eccentricities of 1 or more, or below −0.001, fail. Anything smaller than 1e-6, including
    // the small negatives allowed here, becomes 1e-6, so the later square roots and divisions stay
    // finite.
    if (em >= 1.0 || em < -0.001) {
        result.error = OrbitError::MeanEccentricity;
        return result;
    }
    if (em < 1.0e-6) {
        em = 1.0e-6;
    }
    mm = mm + m_meanMotion * templ;
    // The mean longitude is reduced once, then the mean anomaly is taken back from it. std::fmod
    // keeps signs, so these angles lie in (−2π, 2π), not [0, 2π).
    double xlm = mm + argpm + nodem;
    nodem = std::fmod(nodem, kTwoPi);
    argpm = std::fmod(argpm, kTwoPi);
    xlm = std::fmod(xlm, kTwoPi);
    mm = std::fmod(xlm - argpm - nodem, kTwoPi);

    // Lunar-solar periodics.
    double ep = em;
    double xincp = inclm;
    double argpp = argpm;
    double nodep = nodem;
    double mp = mm;
    double sinip = std::sin(inclm);
    double cosip = std::cos(inclm);
    double aycof = m_aycof;
    double xlcof = m_xlcof;
    if (m_deepSpace) {
        const DeepSpace& ds = m_ds;
        // The sun's phase at t, with the 2·kZes·sin zm correction; f2 and f3 are the shared
        // periodic factors its coefficients are multiplied by.
        double zm = ds.zmos + kZns * t;
        double zf = zm + 2.0 * kZes * std::sin(zm);
        double sinzf = std::sin(zf);
        double f2 = 0.5 * sinzf * sinzf - 0.25;
        double f3 = -0.5 * sinzf * std::cos(zf);
        const double ses = ds.se2 * f2 + ds.se3 * f3;
        const double sis = ds.si2 * f2 + ds.si3 * f3;
        const double sls = ds.sl2 * f2 + ds.sl3 * f3 + ds.sl4 * sinzf;
        const double sghs = ds.sgh2 * f2 + ds.sgh3 * f3 + ds.sgh4 * sinzf;
        const double shs = ds.sh2 * f2 + ds.sh3 * f3;
        zm = ds.zmol + kZnl * t;
        zf = zm + 2.0 * kZel * std::sin(zm);
        sinzf = std::sin(zf);
        f2 = 0.5 * sinzf * sinzf - 0.25;
        f3 = -0.5 * sinzf * std::cos(zf);
        const double sel = ds.ee2 * f2 + ds.e3 * f3;
        const double sil = ds.xi2 * f2 + ds.xi3 * f3;
        const double sll = ds.xl2 * f2 + ds.xl3 * f3 + ds.xl4 * sinzf;
        const double sghl = ds.xgh2 * f2 + ds.xgh3 * f3 + ds.xgh4 * sinzf;
        const double shll = ds.xh2 * f2 + ds.xh3 * f3;
        const double pe = ses + sel;
        const double pinc = sis + sil;
        const double pl = sls + sll;
        double pgh = sghs + sghl;
        double ph = shs + shll;

        xincp = xincp + pinc;
        ep = ep + pe;
        sinip = std::sin(xincp);
        cosip = std::cos(xincp);
        // At 0.2 rad (about 11.5°) or more the node and perigee terms are added directly, dividing
        // by sin i. Below that, including negative inclinations, the node is rebuilt from its sine
        // and cosine components, which avoids the division.
        if (xincp >= 0.2) {
            ph = ph / sinip;
            pgh = pgh - cosip * ph;
            argpp = argpp + pgh;
            nodep = nodep + ph;
            mp = mp + pl;
        } else {
            // Near the equator the node is ill-defined: Lyddane's form.
            const double sinop = std::sin(nodep);
            const double cosop = std::cos(nodep);
            double alfdp = sinip * sinop;
            double betdp = sinip * cosop;
            const double dalf = ph * cosop + pinc * cosip * sinop;
            const double dbet = -ph * sinop + pinc * cosip * cosop;
            alfdp = alfdp + dalf;
            betdp = betdp + dbet;
            nodep = std::fmod(nodep, kTwoPi);
            double xls = mp + argpp + cosip * nodep;
            const double dls = pl + pgh - pinc * nodep * sinip;
            xls = xls + dls;
            const double xnoh = nodep;
            nodep = std::atan2(alfdp, betdp);
            // Keeps the new node on the same turn as the old: an old node of 6.2 and an atan2
            // result of −0.05 differ by more than π, so the latter becomes about 6.233.
            if (std::fabs(xnoh - nodep) > kPi) {
                if (nodep < xnoh) {
                    nodep = nodep + kTwoPi;
                } else {
                    nodep = nodep - kTwoPi;
                }
            }
            mp = mp + pl;
            argpp = xls - mp - cosip * nodep;
        }
        // A negative inclination is made positive, with the node turned by π and the perigee by −π
        // to compensate.
        if (xincp < 0.0) {
            xincp = -xincp;
            nodep = nodep + kPi;
            argpp = argpp - kPi;
        }
        if (ep < 0.0 || ep > 1.0) {
            result.error = OrbitError::PerturbedEccentricity;
            return result;
        }
        sinip = std::sin(xincp);
        cosip = std::cos(xincp);
        // The J3 coefficients depend on the inclination, so they are redone from the perturbed
        // one.
        aycof = -0.5 * kJ3OverJ2 * sinip;
        const double onePlusCos = std::fabs(cosip + 1.0) > kSmall ? 1.0 + cosip : kSmall;
        xlcof = -0.25 * kJ3OverJ2 * sinip * (3.0 + 5.0 * cosip) / onePlusCos;
    }

    // Long-period periodics.
    const double axnl = ep * std::cos(argpp);
    // temp is 1 / p. axnl and aynl are e·cos ω and e·sin ω, the latter carrying the J3 term.
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * std::sin(argpp) + temp * aycof;
    const double xl = mp + argpp + nodep + temp * xlcof * axnl;

    // Kepler's equation, in the form with the long-period terms.
    const double u = std::fmod(xl - nodep, kTwoPi);
    double eo1 = u;
    double tem5 = 9999.9;
    double sineo1 = 0.0;
    double coseo1 = 0.0;
    for (int iteration = 1; std::fabs(tem5) >= 1.0e-12 && iteration <= 10; ++iteration) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95) {
            tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        }
        eo1 = eo1 + tem5;
    }

    // Short-period periodics.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    // am (1 − e²) in the long-period variables; it is negative once those variables give e² above
    // 1.
    const double pl = am * (1.0 - el2);
    if (pl < 0.0) {
        result.error = OrbitError::SemiLatusRectum;
        return result;
    }
    // Radius, radial rate and r·du/dt before the short-period terms; su is the argument of
    // latitude.
    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * kJ2 * temp;
    const double temp2 = temp1 * temp;

    // Near-Earth orbits use the epoch's inclination factors; deep-space orbits recompute them from
    // the perturbed inclination.
    double con41 = m_con41;
    double x1mth2 = m_x1mth2;
    double x7thm1 = m_x7thm1;
    if (m_deepSpace) {
        const double cosisq = cosip * cosip;
        con41 = 3.0 * cosisq - 1.0;
        x1mth2 = 1.0 - cosisq;
        x7thm1 = 7.0 * cosisq - 1.0;
    }
    // J2 short-period corrections to radius, argument of latitude, node, inclination and the two
    // velocity components; the rates are divided by kXke to stay in the model's units.
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
    su = su - 0.25 * temp2 * x7thm1 * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / kXke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / kXke;

    // Orientation: u towards the satellite, v along its motion.
    const double sinsu = std::sin(su);
    const double cossu = std::cos(su);
    const double snod = std::sin(xnode);
    const double cnod = std::cos(xnode);
    const double sini = std::sin(xinc);
    const double cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    // uv points at the satellite, vv along the direction of increasing latitude argument. Position
    // is radius × uv in km; velocity combines the radial and transverse rates, scaled to km/s.
    const Vector3 uv{xmx * sinsu + cnod * cossu, xmy * sinsu + snod * cossu, sini * sinsu};
    const Vector3 vv{xmx * cossu - cnod * sinsu, xmy * cossu - snod * sinsu, sini * cossu};
    for (int i = 0; i < 3; ++i) {
        result.state.position[i] = mrt * uv[i] * kEarthRadius;
        result.state.velocity[i] = (mvt * uv[i] + rvdot * vv[i]) * kKmPerSecond;
    }
    // A radius under one Earth radius marks the orbit as decayed; unlike the earlier failures, the
    // state has already been filled.
    if (mrt < 1.0) {
        result.error = OrbitError::Decayed;
    }
    return result;
}

} // namespace kavetra::orbit
