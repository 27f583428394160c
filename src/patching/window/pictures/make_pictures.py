#!/usr/bin/env python3
"""Draws the patcher window's two pictures and writes them as PNG files beside this script.

background.png: 350 x 400, drawn stretched to the 700 x 400 window. Its upper half is the window
without news, its lower half the darker backdrop shown behind the news.
launch_button.png: 128 x 128, three cells of 95 x 35 stacked from the top: normal, hover, and
pushed or disabled; the rest is unused.

Run it again after changing a colour; the output is deterministic.
"""
import os
import struct
import zlib


def write_png(path, width, height, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y * width + x])
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def background():
    width, height = 350, 400
    top, bottom = (58, 40, 22), (22, 15, 9)
    pixels = []
    for y in range(height):
        for x in range(width):
            if y < 200:
                t = y / 199.0
                colour = mix(top, bottom, t)
                # A low ridge line across the lower third of the upper half.
                ridge = 150 + int(12 * ((x * 7919) % 97) / 97.0) - abs(x - 175) // 12
                if y > ridge:
                    colour = mix(colour, (12, 8, 5), 0.6)
            else:
                t = (y - 200) / 199.0
                colour = mix((30, 21, 12), (16, 11, 6), t)
            pixels.append(colour)
    return width, height, pixels


# Letters of "LAUNCH", 5 x 7, drawn by hand.
GLYPHS = {
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "U": ["X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "N": ["X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"],
    "C": [".XXX.", "X...X", "X....", "X....", "X....", "X...X", ".XXX."],
    "H": ["X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
}


def launch_button():
    size = 128
    cell_width, cell_height = 95, 35
    # normal, hover, pushed or disabled: face, edge, letters.
    cells = [((92, 62, 30), (185, 157, 101), (235, 215, 170)),
             ((128, 88, 42), (225, 197, 141), (255, 240, 200)),
             ((70, 64, 58), (110, 104, 98), (150, 144, 138))]
    pixels = [(0, 0, 0)] * (size * size)
    text = "LAUNCH"
    text_width = len(text) * 6 - 1
    for index, (face, edge, ink) in enumerate(cells):
        top = index * cell_height
        for y in range(cell_height):
            for x in range(cell_width):
                border = x < 2 or y < 2 or x >= cell_width - 2 or y >= cell_height - 2
                shade = mix(face, (0, 0, 0), 0.35 * y / cell_height)
                pixels[(top + y) * size + x] = edge if border else shade
        left = (cell_width - text_width * 2) // 2
        upper = (cell_height - 14) // 2
        for n, letter in enumerate(text):
            for gy, row in enumerate(GLYPHS[letter]):
                for gx, on in enumerate(row):
                    if on != "X":
                        continue
                    for dy in range(2):
                        for dx in range(2):
                            x = left + (n * 6 + gx) * 2 + dx
                            y = top + upper + gy * 2 + dy
                            pixels[y * size + x] = ink
    return size, size, pixels


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "background.png"), *background())
    write_png(os.path.join(here, "launch_button.png"), *launch_button())
