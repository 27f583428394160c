#!/usr/bin/env python3
"""Writes the character sheet's and the skill pictures' sample art, all our own:

- one sheet with the character panel's backdrop, the skill strip's background and the frame round
  the chosen skill, the three difficulty emblems and the chooser's "Move only" and "Clear this
  slot" pictures; its image-definition lines are printed (they are appended to
  content/Metadata/UI/ImageDefinitions.txt, in UTF-16);
- each sample skill's icon, 64 x 64, as a DXT1 DDS file (the picture the ActiveSkills row names);
- each sample buff's icon, the same way (the picture the BuffDefinitions row names).

Plain Python: sheet.py writes the PNG, the DXT1 blocks are encoded here.

    python3 tools/sample_art/character_art.py content
"""
import math
import os
import struct
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/CharacterPanel.png"
W, H = 1024, 600
CLEAR = (0, 0, 0, 0)
BRONZE = (196, 150, 82, 255)
DARK_BRONZE = (96, 74, 44, 255)
LIGHT = (236, 206, 140, 255)
pixels = bytearray(W * H * 4)
shelves = Shelves(W, H, "character panel")
definitions = []


def define(name, w, h, shade):
    x0, y0 = shelves.place(w, h)
    for y in range(h):
        for x in range(w):
            i = ((y0 + y) * W + x0 + x) * 4
            pixels[i:i + 4] = bytes(shade(x, y, w, h))
    definitions.append(f'"{name}" "{SHEET}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def backdrop(x, y, w, h):
    """The header's parchment-dark plate: a soft vertical fade, a bronze rule under it and a round
    seat where the class picture sits (43, 164 of the panel's content, here 27, 52)."""
    if y >= h - 4:
        return BRONZE
    k = 1.0 - 0.4 * y / h
    base = (int(44 * k), int(38 * k), int(30 * k), 255)
    d = math.hypot(x - 75, y - 100)
    if 52 < d < 56:
        return DARK_BRONZE
    return base


def selector_background(x, y, w, h):
    """The strip's trough: a dark band between two bronze rails, the ends a little lighter."""
    if y < 3 or y >= h - 3:
        return BRONZE
    if x < 44 or x >= w - 44:
        return (58, 48, 36, 255)
    return (22, 20, 18, 255)


def selected_frame(x, y, w, h):
    edge = min(x, y, w - 1 - x, h - 1 - y)
    if edge < 3:
        return LIGHT
    if edge < 5:
        return BRONZE
    return CLEAR


def emblem(colour, points):
    """A shield with as many pips as the difficulty's rank."""
    def shade(x, y, w, h):
        u, v = (x + 0.5) / w - 0.5, (y + 0.5) / h
        half = 0.45 if v < 0.55 else 0.45 * (1.0 - (v - 0.55) / 0.45)
        if abs(u) > half or v > 0.98:
            return CLEAR
        if abs(u) > half - 0.08 or v < 0.08:
            return BRONZE
        for p in range(points):
            px = (p - (points - 1) / 2) * 0.22
            if math.hypot(u - px, v - 0.42) < 0.08:
                return LIGHT
        return colour
    return shade


def move_only(x, y, w, h):
    """Two footprints on a dark ground."""
    if min(x, y, w - 1 - x, h - 1 - y) < 2:
        return BRONZE
    for cx, cy in ((24, 40), (40, 22)):
        if ((x - cx) / 7) ** 2 + ((y - cy) / 11) ** 2 < 1:
            return LIGHT
    return (30, 28, 26, 255)


def skill_clear(x, y, w, h):
    """A red cross on a dark ground."""
    if min(x, y, w - 1 - x, h - 1 - y) < 2:
        return BRONZE
    if abs(x - y) < 5 or abs(x + y - (w - 1)) < 5:
        if 10 < x < w - 10:
            return (200, 48, 40, 255)
    return (30, 28, 26, 255)


define("Art/2DArt/UIImages/CharacterPanel/CharacterBackdrop", 954, 384, backdrop)
define("Art/2DArt/UIImages/CharacterPanel/SkillSelectorBackground", 888, 134, selector_background)
define("Art/2DArt/UIImages/CharacterPanel/SkillSelectorSelectedFrame", 96, 96, selected_frame)
define("Art/2DArt/UIImages/Social/DifficultyNormal", 40, 40, emblem((60, 120, 70, 255), 1))
define("Art/2DArt/UIImages/Social/DifficultyCruel", 40, 40, emblem((170, 110, 40, 255), 2))
define("Art/2DArt/UIImages/Social/DifficultyMerciless", 40, 40, emblem((150, 30, 30, 255), 3))
define("Art/2DArt/UIImages/Skills/MoveOnly", 64, 64, move_only)
define("Art/2DArt/UIImages/Skills/SkillClear", 64, 64, skill_clear)


# DXT1: per 4 x 4 block two RGB565 end colours and a two-bit index per pixel into the four
# colours between them (the first end colour larger, so no transparent entry).
def rgb565(c):
    return ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)


def expand(v):
    r, g, b = (v >> 11) & 31, (v >> 5) & 63, v & 31
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


def dxt1(w, h, pixel):
    out = bytearray()
    for by in range(0, h, 4):
        for bx in range(0, w, 4):
            block = [pixel(bx + i % 4, by + i // 4) for i in range(16)]
            lum = [c[0] * 3 + c[1] * 6 + c[2] for c in block]
            a, b = rgb565(block[lum.index(max(lum))]), rgb565(block[lum.index(min(lum))])
            if a < b:
                a, b = b, a
            if a == b:
                out += struct.pack("<HHI", a, b, 0)
                continue
            ca, cb = expand(a), expand(b)
            palette = [ca, cb, tuple((2 * p + q) // 3 for p, q in zip(ca, cb)), tuple((p + 2 * q) // 3 for p, q in zip(ca, cb))]
            bits = 0
            for i, c in enumerate(block):
                best = min(range(4), key=lambda k: sum((c[j] - palette[k][j]) ** 2 for j in range(3)))
                bits |= best << (2 * i)
            out += struct.pack("<HHI", a, b, bits)
    return bytes(out)


def write_dds(path, w, h, pixel):
    # Header flags: caps, height, width, pixel format, linear size; a compressed FourCC format.
    header = struct.pack("<4sIIIIIII44sIIIIIIIIIIIII", b"DDS ", 124, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000, h, w,
                         (w // 4) * (h // 4) * 8, 0, 1, bytes(44), 32, 0x4, 0x31545844, 0, 0, 0, 0, 0, 0x1000, 0, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(header + dxt1(w, h, pixel))


def skill_icon(ground, mark, shape):
    def pixel(x, y):
        if min(x, y, 63 - x, 63 - y) < 3:
            return BRONZE
        return mark if shape(x, y) else ground
    return pixel


SKILLS = {
    # A bolt: a slanted flame-coloured bar.
    "EmberBolt": ((60, 24, 16), (250, 150, 40), lambda x, y: abs((x - 32) + (y - 32) * 0.5) < 6 and 12 < y < 52),
    # A swing: an arc across the top.
    "WideSwing": ((34, 34, 40), (210, 210, 220), lambda x, y: 18 < math.hypot(x - 32, y - 48) < 26 and y < 44),
    # A ward: a ring round a dot.
    "AuraOfEmbers": ((40, 20, 50), (230, 110, 200), lambda x, y: 14 < math.hypot(x - 32, y - 32) < 20 or math.hypot(x - 32, y - 32) < 5),
}

# The buff bar's pictures, one for each buff the sample defines (the Icon of its BuffDefinitions row).
BUFFS = {
    # Haste: two chevrons pointing ahead.
    "Haste": ((20, 40, 30), (120, 230, 140), lambda x, y: any(abs(abs(y - 32) * 0.8 - (x - c)) < 4 and abs(y - 32) < 16 for c in (20, 36))),
    # The aura of embers: a flame-coloured ring with sparks rising inside it.
    "AuraOfEmbers": ((50, 18, 10), (255, 140, 40), lambda x, y: 16 < math.hypot(x - 32, y - 36) < 21
                     or (x - 32) ** 2 + (y - 30) ** 2 < 40 or (x % 11 == 3 and 14 < y < 26 and abs(x - 32) < 10)),
}

if __name__ == "__main__":
    root = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.join(root, SHEET)), exist_ok=True)
    write_png(os.path.join(root, SHEET), W, H, pixels)
    os.makedirs(os.path.join(root, "Art/2DArt/Skills"), exist_ok=True)
    for name, (ground, mark, shape) in SKILLS.items():
        write_dds(os.path.join(root, "Art/2DArt/Skills", name + ".dds"), 64, 64, skill_icon(ground, mark, shape))
    os.makedirs(os.path.join(root, "Art/2DArt/Buffs"), exist_ok=True)
    for name, (ground, mark, shape) in BUFFS.items():
        write_dds(os.path.join(root, "Art/2DArt/Buffs", name + ".dds"), 64, 64, skill_icon(ground, mark, shape))
    print("\n".join(definitions))
