/*
 * Turns an SGP4 state in the TEME frame into Earth-fixed coordinates, a WGS-84 latitude, longitude
 * and height, and the view from a ground station. satellitePosition runs the chain: propagate,
 * rotate by the angle gmst1982 gives for that moment, then convert to a geodetic sub-point and,
 * given an Observer, to azimuth, elevation, range and their rates. Lengths are in kilometres, as
 * the ellipsoid constants set them, and angles are given in degrees.
 */
#include "core/orbit/Frames.h"

#include <cmath>
#include <numbers>

namespace kavetra::orbit {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// WGS-84, the ellipsoid of heights and maps.
constexpr double kEquatorRadius = 6378.137; // km
constexpr double kFlattening = 1.0 / 298.257223563;
constexpr double kEccentricitySquared = kFlattening * (2.0 - kFlattening);

// The Earth's rotation, radians per second.
constexpr double kEarthRotation = 7.292115146706979e-5;

double dot(const Vector3& a, const Vector3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

// 2440587.5 is the Julian day at the Unix epoch, so unixSeconds 86400 gives 2440588.5.
double julianDay(double unixSeconds) {
    return 2440587.5 + unixSeconds / 86400.0;
}

EarthFixed earthFixedFromTeme(const StateVector& teme, double unixSeconds) {
    // The z axis is shared by both frames, so the position only turns about it by −theta, with
    // theta taken from gmst1982 at this moment.
    const double theta = gmst1982(julianDay(unixSeconds));
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const Vector3& r = teme.position;
    const Vector3& v = teme.velocity;
    EarthFixed fixed;
    fixed.position = {c * r[0] + s * r[1], -s * r[0] + c * r[1], r[2]};
    // The frame turns under the satellite: take away the speed of the turning.
    fixed.velocity = {c * v[0] + s * v[1] + kEarthRotation * fixed.position[1],
                      -s * v[0] + c * v[1] - kEarthRotation * fixed.position[0], v[2]};
    return fixed;
}

Geodetic geodeticFromEarthFixed(const Vector3& position) {
    const double x = position[0];
    const double y = position[1];
    const double z = position[2];
    const double p = std::hypot(x, y);
    Geodetic place;
    place.longitude = std::atan2(y, x) / kDegree;
    // Starts from the latitude that is exact for a point at height 0. Each pass refines it with
    // the height just found, stopping when it moves less than 1e-13 rad or after 10 passes.
    double latitude = std::atan2(z, p * (1.0 - kEccentricitySquared));
    double height = 0.0;
    for (int i = 0; i < 10; ++i) {
        const double sinLat = std::sin(latitude);
        const double n = kEquatorRadius / std::sqrt(1.0 - kEccentricitySquared * sinLat * sinLat);
        // This form of the height stays exact near the poles, where p / cos φ does not.
        height = p * std::cos(latitude) + z * sinLat - kEquatorRadius * kEquatorRadius / n;
        const double next = std::atan2(z, p * (1.0 - kEccentricitySquared * n / (n + height)));
        const bool settled = std::fabs(next - latitude) < 1e-13;
        latitude = next;
        if (settled) {
            break;
        }
    }
    // The height is worked out once more from the final latitude, since the loop's last height
    // belongs to the latitude before it.
    const double sinLat = std::sin(latitude);
    const double n = kEquatorRadius / std::sqrt(1.0 - kEccentricitySquared * sinLat * sinLat);
    place.height = p * std::cos(latitude) + z * sinLat - kEquatorRadius * kEquatorRadius / n;
    place.latitude = latitude / kDegree;
    return place;
}

Vector3 earthFixedFromGeodetic(const Geodetic& place) {
    const double lat = place.latitude * kDegree;
    const double lon = place.longitude * kDegree;
    const double sinLat = std::sin(lat);
    // n is the radius of curvature in the prime vertical; place.height must be in kilometres, like
    // kEquatorRadius.
    const double n = kEquatorRadius / std::sqrt(1.0 - kEccentricitySquared * sinLat * sinLat);
    const double radial = (n + place.height) * std::cos(lat);
    return {radial * std::cos(lon), radial * std::sin(lon),
            (n * (1.0 - kEccentricitySquared) + place.height) * sinLat};
}

Observer::Observer(double latitude, double longitude, double heightMetres)
    : m_place{latitude, longitude, heightMetres / 1000.0} {
    m_position = earthFixedFromGeodetic(m_place);
    const double lat = latitude * kDegree;
    const double lon = longitude * kDegree;
    const double sinLat = std::sin(lat);
    const double cosLat = std::cos(lat);
    const double sinLon = std::sin(lon);
    const double cosLon = std::cos(lon);
    // Unit vectors east, north and up at the station, in Earth-fixed axes; up is normal to the
    // ellipsoid, not pointed at the Earth's centre.
    m_east = {-sinLon, cosLon, 0.0};
    m_north = {-sinLat * cosLon, -sinLat * sinLon, cosLat};
    m_up = {cosLat * cosLon, cosLat * sinLon, sinLat};
}

LookAngles Observer::look(const EarthFixed& satellite) const {
    const Vector3 rho{satellite.position[0] - m_position[0], satellite.position[1] - m_position[1],
                      satellite.position[2] - m_position[2]};
    const Vector3& rate = satellite.velocity; // the station does not move in this frame
    const double e = dot(m_east, rho);
    const double n = dot(m_north, rho);
    const double u = dot(m_up, rho);
    const double horizontal = std::hypot(e, n);
    const double range = std::sqrt(horizontal * horizontal + u * u);
    LookAngles look;
    look.range = range;
    // The range rate is positive while the satellite moves away.
    look.rangeRate = dot(rho, rate) / range;
    look.elevation = std::atan2(u, horizontal) / kDegree;
    // Azimuth counts from north toward east: e = -1, n = 0 gives -90, which becomes 270 (west).
    double azimuth = std::atan2(e, n) / kDegree;
    if (azimuth < 0.0) {
        azimuth += 360.0;
    }
    look.azimuth = azimuth;
    // d(el)/dt = (u' r - u r') / (r h): from sin el = u / r and cos el = h / r.
    if (horizontal > 0.0) {
        const double upRate = dot(m_up, rate);
        look.elevationRate = (upRate * range - u * look.rangeRate) / (range * horizontal) / kDegree;
    }
    return look;
}

SatellitePosition satellitePosition(const Sgp4& model, double unixSeconds,
                                    const Observer* observer) {
    SatellitePosition position;
    const Propagation propagation = model.propagate(unixSeconds);
    // The error is copied before the check, so a failed propagation still reports why; in that
    // case no sub-point or look angles are filled in.
    position.error = propagation.error;
    if (!propagation.ok()) {
        return position;
    }
    const EarthFixed fixed = earthFixedFromTeme(propagation.state, unixSeconds);
    position.subPoint = geodeticFromEarthFixed(fixed.position);
    // Look angles are worked out only when an observer is given; nullptr skips them.
    if (observer != nullptr) {
        position.look = observer->look(fixed);
    }
    return position;
}

} // namespace kavetra::orbit
