#!/usr/bin/python3
"""Expected SGP4 states from Debian's python3-sgp4, the orbit tests' oracle.

Reads the verification set the package ships (SGP4-VER.TLE: two lines per satellite, line 2
followed by the start, stop and step in minutes) and prints, for every satellite and time
(the epoch, then start to stop by step, and stop itself), one line:

    <index> <catalogue> <minutes> <error> <x> <y> <z> <vx> <vy> <vz>

km and km/s in the model's frame; the lines of a satellite end with its first error, as the
verification set's own driver does. <index> counts the satellites from 0 in the file's order.
Run: /usr/bin/python3 tests/core/orbit/sgp4_oracle.py [path/to/SGP4-VER.TLE]
"""
import math
import os
import sys

import sgp4
from sgp4.api import Satrec, WGS72

path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(sgp4.__file__), 'SGP4-VER.TLE')
lines = [line.rstrip('\r\n') for line in open(path)]
index = 0
for number, line in enumerate(lines):
    if not line.startswith('1 '):
        continue
    line1, line2 = line, lines[number + 1]
    start, stop, step = (float(field) for field in line2[69:].split())
    satellite = Satrec.twoline2rv(line1[:69], line2[:69], WGS72)
    times = [] if start == 0.0 else [0.0]
    t = start
    while t <= stop + 1e-9:
        times.append(t)
        t += step
    if abs(times[-1] - stop) > 1e-6:
        times.append(stop)
    for minutes in times:
        error, r, v = satellite.sgp4_tsince(minutes)
        values = list(r) + list(v)
        if any(math.isnan(value) for value in values):
            values = [0.0] * 6
        print(index, line1[2:7].strip(), repr(minutes), error,
              ' '.join(repr(value) for value in values))
        if error != 0:
            break
    index += 1
