#!/usr/bin/python3
"""Passes, look angles and sub-satellite points from Debian's python3-skyfield, the orbit
tests' oracle. Offline: the built-in time scale, no ephemeris.

The same conventions as the orbit core: UTC taken as UT1 (a fixed Delta T of 69.184 s, which
is TT - UTC since 2017), no polar motion, the satellite's frame turned to the Earth by the
1982 sidereal time (skyfield's own TEME conversion), WGS-84 for places.

Run: /usr/bin/python3 pass_oracle.py TLE_FILE CATALOGUE LAT LON HEIGHT_M FROM_UNIX UNTIL_UNIX MIN_ELEVATION

Prints one line per pass above MIN_ELEVATION that is above it at some moment of the range
(a pass going on at either end is given whole):
    pass <aos> <culmination> <los> <max elevation> <aos azimuth> <los azimuth>
and every 397 s of the range one line
    point <time> <latitude> <longitude> <height km> <azimuth> <elevation> <range km>
times in seconds since 1970 (UTC), angles in degrees. Rise and set are refined by bisection
and the culmination by golden-section search to a millisecond, all on skyfield's altitude.
"""
import math
import sys

from skyfield.api import EarthSatellite, load, wgs84

path, catalogue = sys.argv[1], int(sys.argv[2])
latitude, longitude, height = (float(value) for value in sys.argv[3:6])
start, end, minimum = float(sys.argv[6]), float(sys.argv[7]), float(sys.argv[8])

ts = load.timescale(delta_t=69.184)
lines = [line.rstrip() for line in open(path)]
satellite = None
for number, line in enumerate(lines):
    if line.startswith('1 ') and int(line[2:7]) == catalogue:
        satellite = EarthSatellite(line, lines[number + 1], 'sat', ts)
assert satellite is not None
station = wgs84.latlon(latitude, longitude, elevation_m=height)
difference = satellite - station
UNIX_JD = 2440587.5


def at(seconds):
    return ts.ut1_jd(UNIX_JD + seconds / 86400.0)


def look(seconds):
    alt, az, distance = difference.at(at(seconds)).altaz()
    return alt.degrees, az.degrees, distance.km


def altitude(seconds):
    return look(seconds)[0]


def crossing(low, high):
    """The moment between low (below the minimum) and high (above it) of the crossing."""
    while abs(high - low) > 1e-4:
        middle = 0.5 * (low + high)
        if altitude(middle) >= minimum:
            high = middle
        else:
            low = middle
    return 0.5 * (low + high)


def top(left, right):
    ratio = (math.sqrt(5) - 1) / 2
    a, b = left + (1 - ratio) * (right - left), left + ratio * (right - left)
    fa, fb = altitude(a), altitude(b)
    while right - left > 1e-4:
        if fa < fb:
            left, a, fa = a, b, fb
            b = left + ratio * (right - left)
            fb = altitude(b)
        else:
            right, b, fb = b, a, fa
            a = left + (1 - ratio) * (right - left)
            fa = altitude(a)
    return 0.5 * (left + right)


def unix(t):
    return (t.ut1 - UNIX_JD) * 86400.0


margin = 3600.0
times, events = satellite.find_events(station, at(start - margin), at(end + margin),
                                      altitude_degrees=minimum)
passes = []
current = None
for t, event in zip(times, events):
    seconds = unix(t)
    if event == 0:
        current = {'aos': crossing(seconds - 30, seconds + 30), 'tops': []}
    elif event == 1 and current is not None:
        culmination = top(seconds - 30, seconds + 30)
        current['tops'].append((altitude(culmination), culmination))
    elif event == 2 and current is not None:
        current['los'] = crossing(seconds + 30, seconds - 30)
        passes.append(current)
        current = None
for found in passes:
    if found['los'] < start or found['aos'] > end:
        continue
    elevation, culmination = max(found['tops'])
    print('pass', repr(found['aos']), repr(culmination), repr(found['los']), repr(elevation),
          repr(look(found['aos'])[1]), repr(look(found['los'])[1]))

seconds = start
while seconds <= end:
    t = at(seconds)
    position = satellite.at(t)
    place = wgs84.geographic_position_of(position)
    alt, az, distance = difference.at(t).altaz()
    print('point', repr(seconds), repr(place.latitude.degrees), repr(place.longitude.degrees),
          repr(place.elevation.km), repr(az.degrees), repr(alt.degrees), repr(distance.km))
    seconds += 397.0
