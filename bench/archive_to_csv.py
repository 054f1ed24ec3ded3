#!/usr/bin/env python3
"""The straightforward way to turn daily KISS logs into one CSV table, kept as the yardstick
that bench/archive-timing.sh times kavetra-decode --all against: every 93-byte frame is a
beacon, its payload is unpacked with struct and the 35 channel values are written with the csv
module, in the columns and number form of kavetra-decode's table.

    archive_to_csv.py OUT.csv LOG.kss...
"""
import csv
import datetime
import struct
import sys

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
CAPTIONS = [
    "Boot Count", "Packets RX", "Packets TX", "Latest RSSI", "Bit Corrections",
    "Byte Corrections", "Boot Count", "Uptime", "Battery Voltage", "Cell Balance",
    "Battery Current", "PV Power", "Temperature", "PA Temperature", "Boot Count", "Unique MSSI",
    "State", "Bdot X", "Bdot Y", "Bdot Z", "3.3 Voltage", "PV Power", "CRC OK", "MMSI", "Lon. E",
    "Lat. N", "Lon. E", "Lat. N", "MMSI", "CRC OK", "Unique MSSI", "Boot Count", "Gyro X",
    "Gyro Y", "Gyro Z",
]
EPOCH = datetime.datetime(1970, 1, 1)


def unescape(body):
    if FESC not in body:
        return body
    out = bytearray()
    i = 0
    while i < len(body):
        b = body[i]
        if b == FESC and i + 1 < len(body) and body[i + 1] in (TFEND, TFESC):
            out.append(FEND if body[i + 1] == TFEND else FESC)
            i += 2
        else:
            out.append(b)
            i += 1
    return bytes(out)


def clock_text(seconds):
    moment = EPOCH + datetime.timedelta(seconds=seconds)
    if moment.hour == 0 and moment.minute == 0 and moment.second == 0:
        return moment.strftime("%Y-%m-%d")
    return moment.strftime("%Y-%m-%d %H:%M:%S")


def decode(payload):
    """The record of a 90-byte payload: clock text and 35 values."""
    v = [0.0] * 35
    flags = payload[4]
    (v[6], v[7], rtc, v[8], v[9], v[10], v[11], v[12], v[13], v[20], v[21], v[0], v[1], v[2],
     v[3], v[4], v[5], bdot_x, bdot_y, bdot_z, state, v[32], v[33], v[34]) = struct.unpack_from(
        ">BII3xBBbBbbBBBHHhBBhhhBhhh", payload, 6)
    v[8] *= 40
    v[9] *= 4
    v[10] *= 10
    v[11] *= 20
    v[20] *= 20
    v[21] *= 40
    v[14], = struct.unpack_from(">H", payload, 68)
    v[15], = struct.unpack_from(">H", payload, 74)
    if flags & 0x04:
        v[16], v[17], v[18], v[19] = state, bdot_x, bdot_y, bdot_z
    return clock_text(rtc), v


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "w", newline="", encoding="latin-1") as out:
        writer = csv.writer(out, delimiter=";", lineterminator="\r\n")
        writer.writerow(["time"] + CAPTIONS + [""])
        for path in sorted(sys.argv[2:]):
            with open(path, "rb") as log:
                data = log.read()
            for body in data.split(bytes([FEND]))[1:]:
                frame = unescape(body)
                if len(frame) != 93:
                    continue
                clock, values = decode(frame[3:])
                writer.writerow([clock] + ["%.2f" % value for value in values] + [""])


if __name__ == "__main__":
    main()
