#pragma once

#include "core/orbit/Sgp4.h"

#include <optional>

namespace kavetra::orbit {

// Seconds since 1970-01-01 00:00 UTC as a Julian day. UTC stands in for UT1: a station has
// no Earth orientation data, and the difference (under 0.9 s) moves a low satellite's ground
// track by under 400 m.
double julianDay(double unixSeconds);

// Position (km) and velocity (km/s) fixed to the rotating Earth (polar motion left out).
struct EarthFixed {
    Vector3 position{};
    Vector3 velocity{};
};

// The model's frame turned by the Greenwich mean sidereal time of 1982 at that moment.
EarthFixed earthFixedFromTeme(const StateVector& teme, double unixSeconds);

// Latitude and longitude in degrees (north and east positive, longitude -180 to 180), height
// above the WGS-84 ellipsoid in km.
struct Geodetic {
    double latitude = 0;
    double longitude = 0;
    double height = 0;
};

Geodetic geodeticFromEarthFixed(const Vector3& position);
Vector3 earthFixedFromGeodetic(const Geodetic& place);

// Where the satellite is seen from a place: azimuth (degrees from north through east, 0 to
// 360), elevation above the horizon of the ellipsoid (degrees), range (km) and range rate
// (km/s, positive when moving away), and the elevation's rate (degrees per second).
struct LookAngles {
    double azimuth = 0;
    double elevation = 0;
    double range = 0;
    double rangeRate = 0;
    double elevationRate = 0;
};

// A ground station. Made once; look() is cheap and const.
class Observer {
public:
    // Degrees (north and east positive) and metres above the WGS-84 ellipsoid.
    Observer(double latitude, double longitude, double heightMetres = 0.0);

    const Geodetic& place() const { return m_place; }
    LookAngles look(const EarthFixed& satellite) const;

private:
    Geodetic m_place;
    Vector3 m_position{};
    // Rows of the turn from Earth-fixed to east, north, up.
    Vector3 m_east{}, m_north{}, m_up{};
};

// The satellite at one moment: the point below it, and how a station sees it when one is
// given. `error` tells when the model has no position then.
struct SatellitePosition {
    OrbitError error = OrbitError::None;
    Geodetic subPoint;
    std::optional<LookAngles> look;

    bool ok() const { return error == OrbitError::None; }
};

SatellitePosition satellitePosition(const Sgp4& model, double unixSeconds,
                                    const Observer* observer = nullptr);

} // namespace kavetra::orbit
