#!/usr/bin/env python3
"""Writes the small archive of this folder: two daily KISS logs, a SatNOGS export and a text dump
with what makes a table hard to write (escaped bytes, frames cut short, a beacon that takes the
receive time of the log before, odd characters in times and clocks, numbers of every size).
Run it from anywhere; it writes next to itself. The outputs in expected/ were written by
kavetra-decode when its JSON lines still came from the JSON library and its numbers from the
generic conversions; the tests hold every way of writing the outputs to these bytes."""
import os
import struct

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
HERE = os.path.dirname(os.path.abspath(__file__))
EPOCH = 1608299107  # 2020-12-18 13:45:07 UTC


def escape(body):
    out = bytearray()
    for b in body:
        if b == FEND:
            out += bytes([FESC, TFEND])
        elif b == FESC:
            out += bytes([FESC, TFESC])
        else:
            out.append(b)
    return bytes(out)


def frame(body):
    return bytes([FEND]) + escape(body) + bytes([FEND])


def stamp(text):
    return frame(b"\x09" + text)


def payload(i, rtc=None):
    p = bytearray(90)
    p[4] = 0x3F if i % 2 == 0 else 0x3B
    p[6] = (17 + i) % 256
    struct.pack_into(">I", p, 7, (3600 + 997 * i * i * i) % 2**32)  # uptime: up to ten digits
    struct.pack_into(">I", p, 11, EPOCH + 3600 * i if rtc is None else rtc)
    p[18] = (180 + i) % 256
    p[19] = 3
    p[20] = (256 - 15 + i) % 256
    p[21] = 45
    p[22] = (256 - 3 + 2 * i) % 256
    p[23] = 25
    p[24] = 165
    p[25] = i % 30
    p[26] = (17 + 3 * i) % 256
    struct.pack_into(">H", p, 27, (1200 + 499 * i) % 65536)
    struct.pack_into(">H", p, 29, (1180 + 7 * i) % 65536)
    struct.pack_into(">h", p, 31, -95 - i)
    p[33] = i % 3
    p[34] = i % 2
    struct.pack_into(">hhh", p, 35, -12 * i, 34, -32768 + i)
    p[41] = 2
    struct.pack_into(">hhh", p, 42, -300 + 37 * i, 120, 32767 - i)
    struct.pack_into(">H", p, 68, 3 + i)
    struct.pack_into(">H", p, 74, 0xABCD)
    if i % 3 == 0:
        p[79], p[80], p[81] = FEND, FESC, TFEND  # bytes that KISS escapes
    return bytes(p)


def beacon(i, command=0x00, rtc=None):
    return frame(bytes([command, 0x01, 0x02]) + payload(i, rtc))


def rx(i):
    s, ms = divmod(i * 61_013 + 7, 1000)
    minute, second = divmod(s, 60)
    return b"2020-12-18 14:%02d:%02d.%03d UTC" % (minute % 60, second, ms)


day1 = b"".join([
    beacon(0),  # before any receive time
    stamp(rx(1)), beacon(1),
    stamp(rx(2)), beacon(2, command=0x10, rtc=EPOCH - 49507),  # midnight: the date alone
    stamp(b'2020-12-18 "14;03";05.1 UTC'), beacon(3),  # a quote and separators in the time
    stamp(b"2020-12-18 14:04:05.\xe9\x01\x7f UTC"), beacon(4),  # Latin-1 and control bytes
    frame(bytes([0x09]) + struct.pack(">Q", 1608300000050)), beacon(5),  # a binary timestamp
    frame(b"\x00\x01\x02" + payload(6)[:40]),  # cut short: not a beacon
    stamp(rx(7)), beacon(7, rtc=0xFFFFFFFF),
    b"noise between frames",
    stamp(rx(8)), beacon(8),
    stamp(rx(9)), beacon(9),
])
day2 = b"".join([
    beacon(10),  # takes the receive time that day-1 left
    beacon(11),
    stamp(rx(12)), beacon(12),
    stamp(rx(1)), beacon(1),  # a copy of day-1's beacon 1, received again
    stamp(rx(13)),
    bytes([FEND]) + bytes([0x00, 0x01, 0x02]) + payload(13)[:50],  # cut off by the file's end
])

satnogs_lines = [
    b"2020-12-18 14:20:00|0102" + payload(20).hex().upper().encode(),
    b"2020-12-18 14:01:01|0102" + payload(1).hex().encode(),  # beacon 1 of the KISS log again
    b"2020-12-18 14:22:00|0102" + payload(22)[:20].hex().encode(),  # cut short
    b"2020-12-18 14:23:00|0102" + payload(23)[:3].hex().encode(),  # cut short before the flags
    b"",
    b'2020-12-18 "14;24":0|0102' + payload(24).hex().encode(),  # a quote and a ; in the time
    b"2020-12-18 14:25:\xe90|0102" + payload(25).hex().encode(),
    b"2020-12-18 14:26:00|01020",
]

block = """AIS:
\tBoot count: {boot}
\tUnique MSSI: 43981
COM:
\tBoot count: 17
\tPackets received: {packets}
\tPackets send: 0.005
\tLatest rssi: -95.5
\tLatest bit corrections: 1e300
\tLatest byte corrections: -0.001
EPS:
\tBoot count: 2.675
\tUp time: 4294967295.5 seconds
\tReal time clock: {clock}
\tBattery voltage: 7200.125 mV
\tCell difference: 1.005 mV
\tBattery current: -150.499 mA
\tSolar power: 999999999.995
\tTemperature: 1e-7 C
\tPA temperature: 123456789012345678 C
"""
adcs = """ADCS:
\tState: 2
\tBdot: (-12.5, 34, 5.6e3)
"""
dump = ("Beacon dump\r\n\r\n"
        + block.format(boot=3, packets=1200, clock="2020-12-18 13:45:07").replace("\n", "\r\n")
        + adcs.replace("\n", "\r\n")
        + block.format(boot=4, packets=3.3, clock='x;"y"').replace("\n", "\r\n")
        + block.format(boot=5, packets=-0.0, clock="").replace("\n", "\r\n"))

for name, data in [("day-1.kss", day1), ("day-2.kss", day2),
                   ("export.csv", b"\r\n".join(satnogs_lines) + b"\r\n"),
                   ("dump.txt", dump.encode("latin-1"))]:
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
