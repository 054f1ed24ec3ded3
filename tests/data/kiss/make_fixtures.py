#!/usr/bin/env python3
"""Writes the KISS log fixtures of this folder. Run it from anywhere; it writes next to itself."""
import os
import struct

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
HERE = os.path.dirname(os.path.abspath(__file__))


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


def payload(tag, special=False):
    p = bytearray(90)
    p[6] = tag  # position 7: boot count
    if special:
        p[9] = FEND
        p[19] = FESC
        p[20] = TFEND
    return bytes(p)


def beacon(command, p):
    return bytes([command, 0x42, 0x43]) + p


log = b"".join([
    frame(beacon(0x00, payload(1))),  # before any timestamp
    frame(b"\x09" + b"2020-12-18 13:45:10.007 UTC"),
    frame(beacon(0x10, payload(2, special=True))),
    b"xx" + bytes([FEND]),  # shares the FENDs around it: a frame of 2 bytes
    frame(b"\x09" + struct.pack(">Q", 1608300000050)),
    frame(bytes(92)),
    bytes([FEND]) + beacon(0x00, payload(3)),  # cut off by the end of the file
])
with open(os.path.join(HERE, "mixed.kss"), "wb") as f:
    f.write(log)
with open(os.path.join(HERE, "empty.kss"), "wb") as f:
    pass
