/*
 * Builds latitude/longitude polylines for the map: a satellite's ground track sampled through
 * orbit::satellitePosition, and a station's horizon circle from spherical geometry. Both add their
 * points through extendSplitAtDateLine, which cuts a line where it crosses the date line. Because
 * of this, a drawn line never spans the map.
 */
#include "core/map/MapGeometry.h"

#include "core/orbit/Frames.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kavetra::map {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kEarthMeanRadius = 6371.0; // km

// Brings a longitude into [-180, 180): 190 gives -170, -190 gives 170, and 180 gives -180.
double wrapped(double longitude) {
    double value = std::fmod(longitude + 180.0, 360.0);
    if (value < 0) {
        value += 360.0;
    }
    return value - 180.0;
}

} // namespace

void extendSplitAtDateLine(MapLines& lines, const Place& place) {
    // The first place, or the first after a gap that left an empty line, has nothing to step from,
    // so no crossing is checked.
    if (lines.empty() || lines.back().empty()) {
        if (lines.empty()) {
            lines.emplace_back();
        }
        lines.back().push_back(place);
        return;
    }
    const Place last = lines.back().back();
    const double step = place.longitude - last.longitude;
    if (std::fabs(step) <= 180.0) {
        lines.back().push_back(place);
        return;
    }
    // The shorter way round crosses the date line: from east to west when the step is
    // negative (170 to -170 is 20 degrees east).
    const double edge = step < 0 ? 180.0 : -180.0;
    const double unwrapped = place.longitude + (step < 0 ? 360.0 : -360.0);
    // t is how far along the unwrapped step the edge lies. From 170 to -170, the edge is 180 and
    // the unwrapped longitude is 190, so t is 0.5 and the crossing latitude lies halfway between
    // the two places.
    const double t = (edge - last.longitude) / (unwrapped - last.longitude);
    const double latitude = last.latitude + t * (place.latitude - last.latitude);
    lines.back().push_back({latitude, edge});
    // The next line starts on the opposite edge at the same latitude, so the two pieces meet
    // across the date line.
    lines.push_back({{latitude, -edge}, place});
}

MapLines groundTrack(const orbit::Sgp4& model, double from, double until, double step) {
    MapLines lines;
    // Written as negations so that NaN arguments also give an empty result.
    if (!(step > 0) || !(until >= from)) {
        return lines;
    }
    const auto count = static_cast<long long>(std::floor((until - from) / step));
    // The extra sample, capped at until, makes the track end exactly at until. With from 0, until
    // 50 and step 20, count is 2, samples fall at 0, 20 and 40, and then 60 is capped to 50 and
    // the loop stops.
    for (long long i = 0; i <= count + 1; ++i) {
        const double t = std::min(from + static_cast<double>(i) * step, until);
        const orbit::SatellitePosition position = orbit::satellitePosition(model, t);
        if (!position.ok()) {
            // A failed moment opens an empty line only when the current line has places, so a run
            // of failures leaves one empty line.
            if (!lines.empty() && !lines.back().empty()) {
                lines.emplace_back();
            }
        } else {
            extendSplitAtDateLine(lines, {position.subPoint.latitude, position.subPoint.longitude});
        }
        if (t >= until) {
            break;
        }
    }
    // An empty line left by failures at the end is removed.
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

double horizonRadius(double heightKm, double minElevation) {
    const double elevation = minElevation * kDegree;
    const double ratio = kEarthMeanRadius / (kEarthMeanRadius + std::max(heightKm, 0.0));
    // The radius is acos(R / (R + h) · cos e) − e. A height of 500 km at elevation 0 gives about
    // 22 degrees. Negative heights count as 0, and the clamp keeps acos inside its domain.
    return (std::acos(std::clamp(ratio * std::cos(elevation), -1.0, 1.0)) - elevation) / kDegree;
}

MapLines horizonCircle(const Place& station, double heightKm, double minElevation, int points) {
    MapLines lines;
    const double radius = horizonRadius(heightKm, minElevation) * kDegree;
    // A radius that is zero, negative or NaN gives no circle at all.
    if (!(radius > 0) || points < 3) {
        return lines;
    }
    const double lat1 = station.latitude * kDegree;
    for (int i = 0; i <= points; ++i) {
        // The last point is the first again: the circle closes.
        const double azimuth = 2.0 * std::numbers::pi * (i % points) / points;
        // The destination-point formula on a sphere: the place at angular distance radius from the
        // station along the given azimuth.
        const double sinLat = std::sin(lat1) * std::cos(radius) +
                              std::cos(lat1) * std::sin(radius) * std::cos(azimuth);
        const double lat2 = std::asin(std::clamp(sinLat, -1.0, 1.0));
        const double lon2 =
            station.longitude + std::atan2(std::sin(azimuth) * std::sin(radius) * std::cos(lat1),
                                           std::cos(radius) - std::sin(lat1) * sinLat) /
                                    kDegree;
        // The longitude from atan2 can pass ±180, so it is wrapped before the date-line split
        // compares steps.
        extendSplitAtDateLine(lines, {lat2 / kDegree, wrapped(lon2)});
    }
    return lines;
}

} // namespace kavetra::map
