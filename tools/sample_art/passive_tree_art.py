#!/usr/bin/env python3
"""Writes the passive skill tree's sample art, all our own: one sheet (the links' curves in three
states, each the upper-left quarter of four rings about the sheet piece's bottom-right corner; the
straight lines and their ornament; the groups' backgrounds; the class starts' backgrounds and
faces; the node frames and glows; the screen's title bar, points box, title icon and edge fades)
and the passives' four icons, and prints the sheet's image-definition lines (appended to
content/Metadata/UI/ImageDefinitions.txt, in UTF-16). Plain Python: sheet.py writes the PNGs.

    python3 tools/sample_art/passive_tree_art.py content/Art/2DArt/UIImages/PassiveTree.png content/Art/2DArt/SkillIcons
"""
import math
import os
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/PassiveTree.png"
TREE = "Art/2DArt/UIImages/PassiveSkillScreen/"
CLEAR = (0, 0, 0, 0)
BRONZE = (176, 138, 80, 255)
DARK = (24, 22, 20, 255)
# The orbit radii of the sample theme and the line width the arcs are drawn with.
ORBITS = [82, 162, 335, 493]
LINE_WIDTH = 10
STATES = {"Normal": (96, 88, 74), "Intermediate": (170, 150, 96), "Active": (236, 204, 120)}
CLASS_KEYS = ["StrDexInt", "Str", "Dex", "Int", "StrDex", "StrInt", "DexInt"]
# Red, green and blue for the three attributes; a class face mixes those of its key.
ATTRIBUTES = {"Str": (200, 56, 40), "Dex": (56, 176, 64), "Int": (72, 112, 224)}

W, H = 2048, 1152
pixels = bytearray(W * H * 4)
shelves = Shelves(W, H, "passive tree")
definitions = []


def define(names, w, h, shade):
    """Paints a w x h piece through shade(x, y) -> rgba at the next free place, defines it under each name."""
    x0, y0 = shelves.place(w, h)
    for y in range(h):
        for x in range(w):
            i = ((y0 + y) * W + x0 + x) * 4
            pixels[i:i + 4] = bytes(shade(x, y))
    for name in names if isinstance(names, list) else [names]:
        definitions.append(f'"{name}" "{SHEET}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def band(d, centre, half, colour, alpha=255):
    """A line across distance d: full inside half, fading over one more pixel."""
    cover = max(0.0, min(1.0, half + 0.5 - abs(d - centre)))
    return colour + (int(alpha * cover),) if cover > 0 else CLEAR


def curves(colour):
    # Rings about the bottom-right corner (515, 515), one per orbit, each a line of the arc width.
    def shade(x, y):
        d = math.hypot(515 - x, 515 - y)
        for r in ORBITS:
            if abs(d - r) < LINE_WIDTH:
                return band(d, r, LINE_WIDTH / 2, colour)
        return CLEAR
    return shade


def ring_disc(radius_fraction, colour, rim):
    def shade_for(w, h):
        def shade(x, y):
            r = min(w, h) / 2.0
            d = math.hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) / r
            if d > 1.0:
                return CLEAR
            if d > 1.0 - 0.08:
                return rim
            if d > radius_fraction:
                return colour
            return CLEAR
        return shade
    return shade_for


def frame(size, colour, thickness):
    """A round node frame: a rim of the state's colour around a clear middle, where the icon shows."""
    def shade(x, y):
        r = size / 2.0
        d = math.hypot(x + 0.5 - r, y + 0.5 - r)
        if d > r:
            return CLEAR
        if d > r - thickness:
            light = 0.75 + 0.25 * (y / size)
            return tuple(int(c * light) for c in colour) + (255,)
        return CLEAR
    return shade


def glow(colour):
    def shade(x, y):
        d = math.hypot(x + 0.5 - 36, y + 0.5 - 36) / 36
        return colour + (int(200 * max(0.0, 1.0 - d) ** 1.5),) if d < 1 else CLEAR
    return shade


def face(key):
    """A class face: a disc split into the colours of the class key's attributes."""
    parts = [a for a in ("Str", "Dex", "Int") if a in key]

    def shade(x, y):
        cx, cy = x + 0.5 - 32, y + 0.5 - 32
        d = math.hypot(cx, cy)
        if d > 30:
            return CLEAR
        if d > 27:
            return BRONZE
        angle = (math.atan2(cx, -cy) + 2 * math.pi) % (2 * math.pi)
        return ATTRIBUTES[parts[int(angle / (2 * math.pi) * len(parts)) % len(parts)]] + (255,)
    return shade


# The curves, one per state, each 516 x 516.
for state, colour in STATES.items():
    define(TREE + "Curves" + state, 516, 516, curves(colour))

# Straight lines (repeated along a link) and the ornament near each end.
for state, colour in STATES.items():
    define(TREE + "Line" + state, 32, LINE_WIDTH, lambda x, y, c=colour: band(y + 0.5, LINE_WIDTH / 2, LINE_WIDTH / 2 - 1, c))
define(TREE + "Ornament1", 20, 10, lambda x, y: BRONZE if abs(y + 0.5 - 5) < 5 - x / 4 else CLEAR)

# Group backgrounds: a faint disc holding orbit 1, a larger one holding orbit 2, and the upper half
# of one holding orbit 3 (drawn again mirrored for the lower half).
define(TREE + "GroupBackgroundSmall", 200, 200, ring_disc(0.0, (40, 36, 32, 150), (90, 76, 54, 200))(200, 200))
define(TREE + "GroupBackgroundMedium", 360, 360, ring_disc(0.0, (36, 32, 30, 130), (90, 76, 54, 200))(360, 360))


def large_half(x, y):
    d = math.hypot(x + 0.5 - 350, y - 350) / 350
    if d > 1.0:
        return CLEAR
    return (90, 76, 54, 200) if d > 0.96 else (32, 30, 28, 110)


define(TREE + "GroupBackgroundLargeHalf", 700, 350, large_half)

# The class starts: a bronze ring, coloured for the own class; grey for the others.
define(TREE + "StartNodeBackgroundInactive", 120, 120, ring_disc(0.62, (70, 66, 60, 255), (110, 104, 96, 255))(120, 120))
for key in CLASS_KEYS[1:]:
    colour = tuple(sum(ATTRIBUTES[a][i] for a in ATTRIBUTES if a in key) // sum(1 for a in ATTRIBUTES if a in key) for i in range(3))
    define(TREE + "StartNodeBackground" + key, 120, 120, ring_disc(0.62, colour + (255,), BRONZE)(120, 120))
for key in CLASS_KEYS:
    define(key + "PSFace", 64, 64, face(key))

# Node frames by kind and state, and the two glows.
for kind, size, thickness in (("Keystone", 84, 9), ("Notable", 68, 7), ("Passive", 46, 5)):
    for state, colour in (("Normal", (110, 100, 84)), ("CanAllocate", (120, 170, 230)), ("Active", (236, 204, 120))):
        define(TREE + kind + "Frame" + state, size, size, frame(size, colour, thickness))
define(TREE + "AllocatedGlow", 72, 72, glow((255, 220, 140)))
define(TREE + "CanAllocateGlow", 72, 72, glow((140, 200, 255)))

# The screen: its title bar, the points boxes, the title icon and the fades towards the edges.
define(TREE + "TitleBar", 600, 120, lambda x, y: BRONZE if y < 4 or y >= 116 else (36, 30, 24, 235))
define(TREE + "PointsBackground", 300, 56, lambda x, y: BRONZE if x < 2 or y < 2 or x >= 298 or y >= 54 else (20, 18, 16, 230))
define("Art/2DArt/UIImages/IconPassivesScreen", 64, 64, face("StrDexInt"))
define("Art/2DArt/UIImages/FadeCorner", 128, 128, lambda x, y: (0, 0, 0, int(255 * max(0.0, 1.0 - math.hypot(x, y) / 128) ** 2)))
define("Art/2DArt/UIImages/FadeSide", 128, 128, lambda x, y: (0, 0, 0, int(255 * max(0.0, 1.0 - y / 128) ** 2)))

write_png(sys.argv[1], W, H, pixels)


# The passives' icons: life (a red drop), mana (a blue drop), fire (an orange flame) and the
# keystone's (a bronze tower), each 64 x 64 on a dark disc.
def icon(path, colour, shape):
    data = bytearray(64 * 64 * 4)
    for y in range(64):
        for x in range(64):
            cx, cy = x + 0.5 - 32, y + 0.5 - 32
            if math.hypot(cx, cy) > 31:
                rgba = CLEAR
            elif shape(cx, cy):
                rgba = colour + (255,)
            else:
                rgba = DARK
            data[(y * 64 + x) * 4:(y * 64 + x) * 4 + 4] = bytes(rgba)
    write_png(path, 64, 64, data)


def drop(cx, cy):
    return math.hypot(cx, cy - 6) < 14 or (cy < 6 and abs(cx) < (cy + 22) * 0.55)


def flame(cx, cy):
    return cy > -20 and abs(cx) < (16 - abs(cy - 6) * 0.6 if cy > 6 else (cy + 22) * 0.45)


def tower(cx, cy):
    return (abs(cx) < 10 and -14 < cy < 20) or (abs(cx) < 14 and -20 < cy < -12 and int(cx + 14) % 8 < 5)


os.makedirs(sys.argv[2], exist_ok=True)
icon(os.path.join(sys.argv[2], "PassiveLife.png"), (196, 40, 36), drop)
icon(os.path.join(sys.argv[2], "PassiveMana.png"), (48, 84, 208), drop)
icon(os.path.join(sys.argv[2], "PassiveFire.png"), (236, 132, 36), flame)
icon(os.path.join(sys.argv[2], "PassiveKeystone.png"), BRONZE[:3], tower)
print("\n".join(definitions))
