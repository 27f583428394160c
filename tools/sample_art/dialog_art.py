#!/usr/bin/env python3
"""Writes the in-game dialog windows' sample art, all of our own, on one image sheet: the window
title bar's strips and its centrepiece (a plaque rising above the window, light where the black
title is written), the map device's icon and receptacle, the countdown window's plate, the match
list's and matchmaking window's title bar and divider, the vote window's separator, a match row's
background, the party frame's plate and its two fills, and the 10x6 inventory grid borders. Prints
the sheet's image-definition lines (they are appended to content/Metadata/UI/ImageDefinitions.txt,
in UTF-16). Plain Python: zlib writes the PNG.

    python3 tools/sample_art/dialog_art.py content/Art/2DArt/UIImages/Dialogs.png
"""
import math
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/Dialogs.png"
UI = "Art/2DArt/UIImages/"
W, H = 1024, 1024
pixels = bytearray(W * H * 4)
definitions = []
shelves = Shelves(W, H, "dialog")

CLEAR = (0, 0, 0, 0)
BRONZE = (150, 122, 72, 255)
DARK_BRONZE = (96, 80, 56, 255)
GOLD = (214, 188, 120, 255)
SHADOW = (24, 20, 16, 255)
PARCHMENT = (222, 204, 160, 255)


def image(name, w, h, shade, slot=None):
    """Fills a w x h image through shade(x, y, w, h) -> rgba and defines it; a wider slot keeps the
    sheet's places as they were before the image was narrowed."""
    x0, y0 = shelves.place(slot or w, h)
    for y in range(h):
        for x in range(w):
            i = ((y0 + y) * W + x0 + x) * 4
            pixels[i:i + 4] = bytes(shade(x, y, w, h))
    definitions.append(f'"{name}" "{SHEET}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def scaled(colour, k):
    return (max(0, min(255, int(colour[0] * k))), max(0, min(255, int(colour[1] * k))), max(0, min(255, int(colour[2] * k))), colour[3])


def with_alpha(colour, a):
    return colour[:3] + (max(0, min(255, int(a))),)


# ---- the window frame's title bar

def titlebar_middle(x, y, w, h):
    # A dark band darkening downwards, a bronze line along its bottom.
    if y >= h - 4:
        return BRONZE if y < h - 1 else SHADOW
    if y < 2:
        return DARK_BRONZE
    return scaled((52, 44, 34, 255), 1.0 - 0.35 * y / h)


def titlebar_end(mirror):
    # The band's end: a bronze cap with a slanted inner edge.
    def shade(x, y, w, h):
        if mirror:
            x = w - 1 - x
        if y >= h - 4:
            return BRONZE if y < h - 1 else SHADOW
        if x < 4 or y < 2:
            return BRONZE
        if x < 10 + y // 3:
            return DARK_BRONZE
        return titlebar_middle(x, y, w, h)
    return shade


def centrepiece(x, y, w, h):
    """A plaque 300 x 128: an arch rising 64 units above the window holding the icon, over a light
    plate (29..272, 74..116) on which the title is written in black."""
    cx = w / 2.0
    # The arch: a half ellipse over the plate's width.
    ax, ay = (x + 0.5 - cx) / 128.0, (y + 0.5 - 72.0) / 72.0
    in_arch = y < 72 and ax * ax + ay * ay <= 1.0
    in_plate = 16 <= x < w - 16 and 66 <= y < h - 4
    if not in_arch and not in_plate:
        return CLEAR
    if in_plate:
        if 29 <= x < 272 and 74 <= y < 116:
            # The parchment, lighter in the middle.
            k = 1.0 - 0.12 * abs(x - cx) / 121.0 - 0.08 * abs(y - 95) / 21.0
            return scaled(PARCHMENT, k)
        edge = x < 20 or x >= w - 20 or y >= h - 8 or y < 70
        return GOLD if edge else BRONZE
    # The arch's rim, then a dark field with faint rays.
    if ax * ax + ay * ay > 0.86:
        return GOLD if ax * ax + ay * ay > 0.94 else BRONZE
    ray = 0.5 + 0.5 * math.cos(12 * math.atan2(y - 72.0, x - cx))
    return scaled((46, 38, 30, 255), 0.9 + 0.25 * ray)


def map_device_icon(x, y, w, h):
    # A ring of standing stones round a glowing portal, 116 x 64, over the arch's field.
    cx, cy = w / 2.0, h / 2.0
    dx, dy = (x + 0.5 - cx) / 54.0, (y + 0.5 - cy) / 28.0
    r = math.hypot(dx, dy)
    if r > 1.0:
        return CLEAR
    angle = math.atan2(dy, dx)
    if r > 0.72 and math.cos(8 * angle) > 0.3:
        return (150, 144, 132, 255)
    if r < 0.5:
        glow = 1.0 - r / 0.5
        return (int(60 + 120 * glow), int(120 + 110 * glow), int(190 + 60 * glow), 255)
    return CLEAR


def receptacle(x, y, w, h):
    """The map device's receptacle, 500 x 560, drawn centred in the 582 x 662 window: a dark stone
    disc with a bronze ring, rune marks round it and a tray inlaid where the grid lies."""
    cx, cy = w / 2.0, 290.0
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    # The tray: the window puts the 4 x 2 grid of 78-unit cells at (214, 297) and the picture starts
    # at (41, 51), so the cells cover (173, 246) to (485, 402); a 6-unit bronze frame lies round them.
    left, top, right, bottom = 173, 246, 173 + 4 * 78, 246 + 2 * 78
    if left - 6 <= x < right + 6 and top - 6 <= y < bottom + 6:
        if left - 2 <= x < right + 2 and top - 2 <= y < bottom + 2:
            return (14, 12, 10, 255)
        return GOLD if x in (left - 6, right + 5) or y in (top - 6, bottom + 5) else DARK_BRONZE
    if d > 250:
        return CLEAR
    if d > 238:
        return GOLD if d > 246 else BRONZE
    angle = math.atan2(y + 0.5 - cy, x + 0.5 - cx)
    if 200 < d < 222 and math.cos(16 * angle) > 0.7:
        return (110, 160, 200, 255)
    return scaled((40, 38, 36, 255), 1.0 + 0.1 * math.sin(x * 0.21) * math.cos(y * 0.17) - 0.2 * d / 250.0)


def skull_plate(x, y, w, h):
    """The countdown window, 511 x 220: a rounded plate, a band for the title, a recessed field for
    the seconds and room for the button below."""
    r = 24.0
    qx = min(x + 0.5, w - x - 0.5)
    qy = min(y + 0.5, h - y - 0.5)
    if qx < r and qy < r and math.hypot(r - qx, r - qy) > r:
        return CLEAR
    if qx < 4 or qy < 4:
        return GOLD
    if qx < 8 or qy < 8:
        return BRONZE
    if 63 <= x < 448 and 75 <= y < 146:
        edge = x < 66 or x >= 445 or y < 78 or y >= 143
        return DARK_BRONZE if edge else (12, 10, 9, 235)
    if 120 <= x < 391 and 26 <= y < 68:
        return scaled((70, 58, 42, 255), 1.0 - 0.2 * (y - 26) / 42.0)
    return scaled((34, 30, 26, 240), 1.0 + 0.05 * math.sin(x * 0.3) * math.sin(y * 0.3))


def speechbar(x, y, w, h):
    # A title bar 701 x 58: bronze lines top and bottom, a dark fill fading at both ends.
    fade = min(1.0, min(x, w - 1 - x) / 60.0)
    if y < 3 or y >= h - 3:
        return with_alpha(BRONZE, 255 * fade)
    return with_alpha(scaled((44, 36, 28, 255), 1.0 - 0.3 * abs(y - h / 2.0) / (h / 2.0)), 235 * fade)


def divider(x, y, w, h):
    # A thin bronze line with a diamond in its middle, fading at both ends: narrower than the NPC
    # menu, which lists it between its talks.
    cx, cy = w / 2.0, h / 2.0
    if abs(x + 0.5 - cx) + abs(y + 0.5 - cy) * 2 <= 12:
        return GOLD
    if abs(y + 0.5 - cy) <= 1.0:
        return with_alpha(BRONZE, 255 * min(1.0, min(x, w - 1 - x) / 80.0))
    return CLEAR


def separator(x, y, w, h):
    if abs(y + 0.5 - h / 2.0) <= 1.0:
        return with_alpha(DARK_BRONZE, 255 * min(1.0, min(x, w - 1 - x) / 60.0))
    return CLEAR


def match_row(x, y, w, h):
    # A match row, 671 x 57: an opaque dark bar, lighter towards the top, a bronze hairline below.
    if y >= h - 2:
        return DARK_BRONZE
    return scaled((64, 54, 42, 255), 1.0 + 0.4 * (1.0 - y / h))


def party_plate(x, y, w, h):
    """The party frame, 340 x 104: a plate with the class icon's corner at the left, the name on
    top and a clear window over the life trough (148..337, 57..97) through which the fills show."""
    if 152 <= x < 333 and 61 <= y < 93:
        return CLEAR
    if 146 <= x < 339 and 55 <= y < 99:
        return BRONZE
    if x >= 144 and y < 50:
        return with_alpha((20, 18, 16, 255), 160 * (1.0 - y / 50.0))
    if x < 104 and y < 104:
        d = math.hypot(x + 0.5 - 52, y + 0.5 - 52)
        if d < 50:
            return GOLD if d > 46 else CLEAR
    return CLEAR


def life_fill(x, y, w, h):
    return scaled((176, 28, 24, 255), 1.1 - 0.4 * abs(y - h / 2.0) / (h / 2.0))


def shield_fill(x, y, w, h):
    return (60, 150, 200, int(140 - 60 * abs(y - h / 2.0) / (h / 2.0)))


def inventory_border(side):
    # The 10x6 grid's borders: a bronze outer line and a dark inner bevel, lit from the top left,
    # so the right and bottom sides are a little thicker (the shadow).
    def shade(x, y, w, h):
        t = {"Left": x, "Right": w - 1 - x, "Top": y, "Bottom": h - 1 - y}[side]
        t -= {"Left": 0, "Right": 2, "Top": 0, "Bottom": 2}[side]
        if t < 0:
            return SHADOW
        if t < 3:
            return GOLD
        if t < 6:
            return BRONZE
        return DARK_BRONZE if t < 9 else SHADOW
    return shade


# Largest first, so that the shelves fill the sheet.
image(UI + "Receptacle", 500, 560, receptacle)
image(UI + "SkullWindow", 511, 220, skull_plate)
image(UI + "WindowTitlebarCenterpiece", 300, 128, centrepiece)
image(UI + "WindowTitlebarMiddle", 32, 64, titlebar_middle)
image(UI + "WindowTitlebarLeft", 64, 64, titlebar_end(False))
image(UI + "WindowTitlebarRight", 64, 64, titlebar_end(True))
image(UI + "IconMapDeviceWindow", 116, 64, map_device_icon)
image(UI + "NPC/speechbar", 701, 58, speechbar)
image(UI + "NPC/divider", 320, 16, divider, slot=671)
image(UI + "HUD/LocalPlayerBackground", 340, 104, party_plate)
image(UI + "HUD/PvPMatchRowBackground", 671, 57, match_row)
image(UI + "HUD/LocalPlayerLifeFill", 160, 32, life_fill)
image(UI + "HUD/LocalPlayerEnergyShieldFill", 160, 32, shield_fill)
image(UI + "Separator", 880, 8, separator)
image(UI + "Borders/10x6_InventoryBorderLeft", 12, 64, inventory_border("Left"))
image(UI + "Borders/10x6_InventoryBorderRight", 14, 64, inventory_border("Right"))
image(UI + "Borders/10x6_InventoryBorderTop", 64, 10, inventory_border("Top"))
image(UI + "Borders/10x6_InventoryBorderBottom", 64, 14, inventory_border("Bottom"))

def png(path):
    write_png(path, W, H, pixels)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    png(sys.argv[1])
    print("\n".join(definitions))
