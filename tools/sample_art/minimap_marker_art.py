#!/usr/bin/env python3
"""Writes the minimap's marker strip: five equal frames side by side, each drawn over the same
104 x 80 quad around a marker's point. Frame 0 is the local player, 1 an allied player, 2 a hostile
player, 3 an NPC, 4 an active portal. Plain Python: zlib writes the PNG.

    python3 tools/sample_art/minimap_marker_art.py content/Art/2DArt/minimap/player.png
"""
import math
import struct
import sys
import zlib

FRAME_W, FRAME_H = 104, 80
W, H = FRAME_W * 5, FRAME_H
pixels = bytearray(W * H * 4)  # transparent outside the shapes


def put(x, y, rgba):
    i = (y * W + x) * 4
    pixels[i:i + 4] = bytes(rgba)


def frame(index, inside):
    """inside(dx, dy) -> rgba or None, with (dx, dy) in marker units from the frame centre; the
    frame is wider than tall, so that a round shape on the squashed map view stays round."""
    for y in range(FRAME_H):
        for x in range(FRAME_W):
            dx = (x + 0.5 - FRAME_W / 2) / (FRAME_W / 2)
            dy = (y + 0.5 - FRAME_H / 2) / (FRAME_H / 2)
            colour = inside(dx, dy)
            if colour is not None:
                put(index * FRAME_W + x, y, colour)


def dot(fill, rim=(20, 16, 12, 255), radius=0.42):
    def inside(dx, dy):
        d = math.hypot(dx, dy)
        if d <= radius - 0.12:
            return fill
        if d <= radius:
            return rim
        return None
    return inside


def player(dx, dy):
    # A bright dot with a dark rim and a faint halo, so that the local player stands out.
    d = math.hypot(dx, dy)
    if d <= 0.34:
        return (255, 236, 120, 255)
    if d <= 0.46:
        return (40, 30, 10, 255)
    if d <= 0.75:
        return (255, 236, 120, int(110 * (0.75 - d) / 0.29))
    return None


def portal(dx, dy):
    d = math.hypot(dx, dy)
    if 0.28 <= d <= 0.5:
        return (110, 190, 255, 255)
    if d < 0.28:
        return (40, 70, 140, 200)
    return None


frame(0, player)
frame(1, dot((90, 220, 100, 255)))
frame(2, dot((230, 60, 50, 255)))
frame(3, dot((240, 200, 90, 255), radius=0.32))
frame(4, portal)


def png(path):
    raw = b"".join(b"\0" + bytes(pixels[y * W * 4:(y + 1) * W * 4]) for y in range(H))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


png(sys.argv[1])
