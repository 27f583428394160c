#!/usr/bin/env python3
"""Writes the sample areas' loading-screen images: uncompressed 32-bit DDS files, one mip level, a
dusk sky over a sea line (harbour) or a grey shore (coast). Plain Python.

    python3 tools/sample_art/loading_art.py content/Art/Textures/Loading
"""
import os
import struct
import sys

W, H = 256, 128


def dds(path, shade):
    header = struct.pack('<4sIIIIIII44x', b'DDS ', 124, 0x100F, H, W, W * 4, 0, 1)
    header += struct.pack('<IIIIIIII', 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    header += struct.pack('<IIIII', 0x1000, 0, 0, 0, 0)
    body = bytearray()
    for y in range(H):
        for x in range(W):
            r, g, b = shade(x / (W - 1), y / (H - 1))
            body += bytes((b, g, r, 255))
    with open(path, 'wb') as out:
        out.write(header + bytes(body))


def harbour(u, v):
    if v < 0.62:
        t = v / 0.62
        return int(40 + 150 * t), int(40 + 80 * t), int(90 + 30 * t)
    t = (v - 0.62) / 0.38
    return int(20 + 10 * u), int(50 - 20 * t), int(80 - 40 * t)


def coast(u, v):
    if v < 0.5:
        return int(120 + 40 * v), int(130 + 40 * v), int(140 + 40 * v)
    t = (v - 0.5) / 0.5
    return int(110 - 40 * t), int(100 - 40 * t), int(80 - 30 * t)


if __name__ == '__main__':
    folder = sys.argv[1] if len(sys.argv) > 1 else 'content/Art/Textures/Loading'
    os.makedirs(folder, exist_ok=True)
    dds(os.path.join(folder, 'Harbour.dds'), harbour)
    dds(os.path.join(folder, 'Coast.dds'), coast)
