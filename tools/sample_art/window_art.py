#!/usr/bin/env python3
"""Writes the desktop window's two pictures, both our own: the program's icon (64 x 64, a bronze rune
stone on a dark round) and the pointer the window shows (32 x 32, a bronze arrowhead whose tip is
the hot spot at its top-left pixel). Plain Python: zlib writes the PNGs.

    python3 tools/sample_art/window_art.py content/Art/2DArt/Window/Icon.png content/Art/2DArt/Window/Cursor.png
"""
import math
import struct
import sys
import zlib

CLEAR = (0, 0, 0, 0)
BRONZE = (196, 150, 82, 255)
LIGHT = (236, 206, 140, 255)
DARK = (30, 24, 20, 255)


def png(path, w, h, pixel):
    rows = []
    for y in range(h):
        row = bytearray(b"\0")
        for x in range(w):
            row += bytes(pixel(x, y))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(data)


def icon(x, y):
    # A dark disc with a bronze rim, and a rune of three strokes in its middle.
    cx, cy = x - 31.5, y - 31.5
    r = math.hypot(cx, cy)
    if r > 31:
        return CLEAR
    if r > 27:
        return BRONZE
    stem = abs(cx) < 3 and abs(cy) < 18
    arm = abs(cy + 0.6 * cx - 4) < 3 and -14 < cx < 0 or abs(cy - 0.6 * cx + 4) < 3 and 0 < cx < 14
    return LIGHT if stem or arm else DARK


def cursor(x, y):
    # An arrowhead (0, 0), (0, 21), (15, 15) with a short tail, outlined dark so that it shows on
    # light and dark ground.
    def inside(px, py):
        head = px >= 0 and py >= px and py <= 21 - px * 6 / 15
        tail = abs(py - 2 * px + 1) < 5 and 13 <= py <= 27 and px >= 4
        return head or tail

    if inside(x, y):
        edge = not all(inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        return DARK if edge else BRONZE
    return CLEAR


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    png(sys.argv[1], 64, 64, icon)
    png(sys.argv[2], 32, 32, cursor)
