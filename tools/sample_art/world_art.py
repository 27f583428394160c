#!/usr/bin/env python3
"""Writes the world panel's sample art, all of our own, on one image sheet: the panel's icon, the
four act maps (sea, coast and hills, a tint per act), the location pins (revealed, visited, waypoint
inactive, active and highlighted, town and highlighted town), the player and quest-location marks,
the ladder, the connection lines and blockage icons, the legend icon, the quest strip's entry frames
and divider, the difficulty tab, and the waypoint popup's default and harbour pictures and waypoint
icon. Also the harbour quest's strip icon as a DXT1 DDS file. Prints the sheet's image-definition
lines (they are appended to content/Metadata/UI/ImageDefinitions.txt, in UTF-16). Plain Python:
zlib writes the PNG.

    python3 tools/sample_art/world_art.py content
"""
import math
import os
import struct
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/WorldPanel.png"
UI = "Art/2DArt/UIImages/"
WP = UI + "WorldPanel/"
POPUPS = UI + "WaypointPopups/"
QUEST_ICON = "Art/2DArt/Quests/Harbour.dds"
W, H = 2048, 1536
pixels = bytearray(W * H * 4)
definitions = []
shelves = Shelves(W, H, "world")

CLEAR = (0, 0, 0, 0)
BRONZE = (150, 122, 72, 255)
DARK_BRONZE = (96, 80, 56, 255)
GOLD = (236, 196, 96, 255)
SHADOW = (24, 20, 16, 255)
MAP_SIZE = (860, 600)


def image(name, w, h, shade):
    """Fills a w x h image through shade(x, y, w, h) -> rgba and defines it."""
    x0, y0 = shelves.place(w, h)
    for y in range(h):
        row = (y0 + y) * W
        for x in range(w):
            i = (row + x0 + x) * 4
            pixels[i:i + 4] = bytes(shade(x, y, w, h))
    definitions.append(f'"{name}" "{SHEET}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def terrain(tint):
    """A sea with a coast and hills of simple waves; the tint sets each act apart."""
    def shade(x, y, w, h):
        if min(x, y, w - 1 - x, h - 1 - y) < 4:
            return DARK_BRONZE
        coast = h * 0.62 + 40 * math.sin(x / 70.0) + 18 * math.sin(x / 23.0)
        if y > coast:
            k = 0.8 + 0.2 * math.sin(x / 9.0 + y / 13.0)
            return (int(30 * k), int(60 * k), int(96 * k), 255)
        hill = 0.5 + 0.5 * math.sin(x / 41.0) * math.cos(y / 37.0)
        return (int(tint[0] * (0.7 + 0.3 * hill)), int(tint[1] * (0.7 + 0.3 * hill)), int(tint[2] * (0.7 + 0.3 * hill)), 255)
    return shade


def disc(fill, rim, rim_width=3, glow=None):
    def shade(x, y, w, h):
        r = math.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2)
        radius = min(w, h) / 2 - 1
        if glow is not None and radius - 4 < r <= radius:
            return glow
        inner = radius - (4 if glow is not None else 0)
        if r > inner:
            return CLEAR
        return rim if r > inner - rim_width else fill
    return shade


def ring(colour, width):
    def shade(x, y, w, h):
        r = math.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2)
        radius = min(w, h) / 2 - 1
        return colour if radius - width < r <= radius else CLEAR
    return shade


def house(fill, roof, glow=None):
    def shade(x, y, w, h):
        edge = 3 if glow is not None else 0
        if glow is not None and (x < edge or y < edge or x >= w - edge or y >= h - edge):
            return glow
        cx = w / 2
        if y < h * 0.45:
            return roof if abs(x + 0.5 - cx) < (y - edge) * (w / 2 - edge) / (h * 0.45 - edge) + 1 else CLEAR
        if edge + 3 <= x < w - edge - 3 and y < h - edge:
            door = abs(x + 0.5 - cx) < 3 and y > h * 0.7
            return SHADOW if door else fill
        return CLEAR
    return shade


def player_mark(x, y, w, h):
    # A pointer standing on its tip.
    half = (h - 1 - y) * (w / 2) / h
    if abs(x + 0.5 - w / 2) < half and y < h - 1:
        return (240, 240, 240, 255) if y > 2 else (60, 200, 90, 255)
    return CLEAR


def ladder(x, y, w, h):
    if x < 3 or x >= w - 3:
        return (170, 120, 60, 255)
    return (150, 100, 50, 255) if y % 6 < 2 else CLEAR


def line(colour):
    def shade(x, y, w, h):
        k = 1.0 - abs(y + 0.5 - h / 2) / (h / 2)
        return (colour[0], colour[1], colour[2], int(255 * min(1.0, k * 1.6)))
    return shade


def cross(colour, glow=None):
    def shade(x, y, w, h):
        if glow is not None and math.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2) > w / 2 - 3:
            return glow if math.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2) <= w / 2 else CLEAR
        d1 = abs((x - y))
        d2 = abs((x + y) - (w - 1))
        return colour if min(d1, d2) < 3 else CLEAR
    return shade


def plate(letter_colour):
    # A round plate with a question mark's dot and hook.
    def shade(x, y, w, h):
        base = disc((60, 50, 36, 255), BRONZE)(x, y, w, h)
        if base == CLEAR:
            return base
        cx, cy = w / 2, h / 2
        if math.hypot(x + 0.5 - cx, y + 0.5 - (cy + 9)) < 2.5:
            return letter_colour
        r = math.hypot(x + 0.5 - cx, y + 0.5 - (cy - 5))
        if 5 < r < 8 and (y < cy - 5 or x > cx):
            return letter_colour
        if abs(x + 0.5 - cx) < 1.5 and cy - 1 < y < cy + 5:
            return letter_colour
        return base
    return shade


def frame(edge, width):
    def shade(x, y, w, h):
        return edge if min(x, y, w - 1 - x, h - 1 - y) < width else CLEAR
    return shade


def divider(x, y, w, h):
    return BRONZE if abs(x + 0.5 - w / 2) < 2 else CLEAR


def tab(x, y, w, h):
    if min(x, y, w - 1 - x) < 2:
        return BRONZE
    k = 1.0 - 0.4 * y / max(1, h - 1)
    return (int(60 * k), int(50 * k), int(36 * k), 255)


def popup(picture):
    """The card: a bronze-framed dark body, with the location's picture as a band at the top."""
    def shade(x, y, w, h):
        if min(x, y, w - 1 - x, h - 1 - y) < 3:
            return BRONZE
        if picture is not None and y < 90:
            return picture(x, y, w, h)
        return (20, 18, 16, 235)
    return shade


def harbour_band(x, y, w, h):
    # Masts over water at dusk.
    if y > 60 + 6 * math.sin(x / 17.0):
        return (30, 56, 90, 255)
    if (x % 90) in (40, 41) and y > 20:
        return (60, 40, 24, 255)
    return (int(120 + y), int(80 + y / 2), 60, 255)


def waypoint(x, y, w, h):
    base = disc((40, 110, 200, 255), (200, 230, 255, 255), 2)(x, y, w, h)
    return base


image(UI + "IconWorldPanel", 48, 48, disc((40, 90, 140, 255), BRONZE))
for act, tint in (("MapAct1", (120, 130, 80)), ("MapAct2", (130, 110, 80)), ("MapAct3", (90, 110, 100)), ("MapEndGame", (110, 80, 110))):
    image(WP + act, MAP_SIZE[0], MAP_SIZE[1], terrain(tint))
image(WP + "RevealedPinIcon", 24, 24, disc((110, 110, 114, 255), (60, 60, 64, 255)))
image(WP + "VisitedPinIcon", 24, 24, disc((190, 150, 80, 255), DARK_BRONZE))
image(WP + "VisitedWaypointPinIcon", 28, 28, disc((40, 50, 80, 255), (110, 140, 190, 255)))
image(WP + "ActivatedWaypointPinIcon", 28, 28, disc((60, 150, 240, 255), (200, 230, 255, 255)))
image(WP + "ActivatedWaypointHighlightedPinIcon", 36, 36, disc((90, 180, 255, 255), (230, 245, 255, 255), 3, (255, 255, 255, 160)))
image(WP + "TownPinIcon", 32, 32, house((200, 170, 110, 255), (150, 50, 40, 255)))
image(WP + "TownHighlightedPinIcon", 38, 38, house((230, 200, 140, 255), (190, 70, 50, 255), (255, 240, 190, 200)))
image(WP + "PlayerIcon", 20, 30, player_mark)
image(WP + "VisitedQuestLocationIcon", 44, 44, ring(GOLD, 4))
image(WP + "RevealedQuestLocationIcon", 44, 44, ring((170, 170, 170, 255), 3))
image(WP + "ladder", 16, 24, ladder)
image(WP + "Connection", 16, 6, line((200, 180, 140)))
image(WP + "ConnectionHighlighted", 16, 8, line((250, 210, 90)))
image(WP + "BrokenConnectionIcon", 24, 24, cross((210, 40, 30, 255)))
image(WP + "BrokenConnectionHighlightedIcon", 28, 28, cross((250, 70, 50, 255), (250, 210, 90, 200)))
image(WP + "LegendIcon", 40, 40, plate(GOLD))
image(WP + "QuestFrameActive", 64, 64, frame(GOLD, 4))
image(WP + "QuestFrameInactive", 64, 64, frame(DARK_BRONZE, 3))
image(WP + "Divider", 12, 68, divider)
image(WP + "DifficultyTabLabel", 220, 44, tab)
image(POPUPS + "1_default", 524, 200, popup(None))
image(POPUPS + "harbour", 524, 200, popup(harbour_band))
image(POPUPS + "WaypointIcon", 28, 28, waypoint)


def dxt1(w, h, pixel):
    """Each 4 x 4 block with its two end colours the darkest and brightest of the block."""
    out = bytearray()
    for by in range(0, h, 4):
        for bx in range(0, w, 4):
            block = [pixel(bx + i % 4, by + i // 4) for i in range(16)]

            def rgb565(c):
                return ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3)
            lum = [c[0] * 3 + c[1] * 6 + c[2] for c in block]
            bright, dark = block[lum.index(max(lum))], block[lum.index(min(lum))]
            a, b = rgb565(bright), rgb565(dark)
            if a < b:
                a, b, bright, dark = b, a, dark, bright
            palette = [bright, dark, tuple((2 * bright[j] + dark[j]) // 3 for j in range(3)),
                       tuple((bright[j] + 2 * dark[j]) // 3 for j in range(3))]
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


def harbour_icon(x, y):
    # A moored boat under a lantern.
    if min(x, y, 63 - x, 63 - y) < 3:
        return BRONZE[:3]
    if y > 44:
        return (30, 56, 90)
    if 18 < x < 46 and 36 < y <= 44 and abs(x - 32) < 14 - (y - 36):
        return (120, 80, 40)
    if abs(x - 32) < 2 and 12 < y <= 36:
        return (80, 56, 30)
    if math.hypot(x - 40, y - 14) < 4:
        return (250, 210, 90)
    return (40, 34, 46)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.join(root, SHEET)), exist_ok=True)
    write_png(os.path.join(root, SHEET), W, H, pixels)
    os.makedirs(os.path.join(root, os.path.dirname(QUEST_ICON)), exist_ok=True)
    write_dds(os.path.join(root, QUEST_ICON), 64, 64, harbour_icon)
    print("\n".join(definitions))
