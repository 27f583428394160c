#!/usr/bin/env python3
"""Writes the sample art the in-game screen names but the other sheets lack, all our own, on two
sheets in the bronze-on-dark style of the rest:

- InventoryPanel.png: the inventory panel's paper-doll background, title icon, weapon-swap tabs and
  the small second-set frame; the grid cell square; the eight pieces of the glow round a grid that
  fits the held item (white, tinted by the grid); the backpack's four "12x5" border strips; the
  microtransaction panel's frame (clear inside, it is drawn over the panel's tabs).
- HUDFrames.png: the target frame's border pieces for the four rarities and its two bars, the
  minion frame, its life bar and count plate, the PvP score panel pieces (background, round
  plate, digits 0 to 9, the four pips, "FIGHT", "SPECTATING", "WARM UP") and the detonate button.

The image-definition lines of both sheets are printed (they are appended to
content/Metadata/UI/ImageDefinitions.txt, in UTF-16). Plain Python: sheet.py writes the PNGs.

    python3 tools/sample_art/panel_frames_art.py content
"""
import math
import os
import sys

from sheet import Shelves, write_png

UI = "Art/2DArt/UIImages/"
CLEAR = (0, 0, 0, 0)
BRONZE = (150, 118, 70, 255)
LIGHT_BRONZE = (206, 176, 112, 255)
DARK = (26, 22, 18, 255)
definitions = []

# A 5 x 7 pixel font for the few words and digits the pictures carry.
GLYPHS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    " ": ["00000"] * 7,
}


def text_mask(text, w, h, scale):
    """Whether pixel (x, y) of a w x h picture lies on the text, drawn centred at the scale."""
    width = (6 * len(text) - 1) * scale
    left, top = (w - width) // 2, (h - 7 * scale) // 2

    def on(x, y):
        gx, gy = (x - left) // scale, (y - top) // scale
        if x < left or y < top or gy >= 7 or gx >= 6 * len(text):
            return False
        column = gx % 6
        return column < 5 and GLYPHS[text[gx // 6]][gy][column] == "1"
    return on


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(4))


class Sheet:
    def __init__(self, path, w, h, what):
        self.path, self.w, self.h = path, w, h
        self.pixels = bytearray(w * h * 4)
        self.shelves = Shelves(w, h, what)

    def image(self, name, w, h, shade):
        """Fills a w x h image through shade(x, y, w, h) -> rgba and defines it."""
        x0, y0 = self.shelves.place(w, h)
        for y in range(h):
            row = ((y0 + y) * self.w + x0) * 4
            for x in range(w):
                self.pixels[row + x * 4:row + x * 4 + 4] = bytes(shade(x, y, w, h))
        definitions.append(f'"{UI}{name}" "{UI}{self.path}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')

    def write(self, content):
        write_png(os.path.join(content, UI + self.path), self.w, self.h, self.pixels)


def framed(inside, rim=BRONZE, width=2, dark_edge=True):
    """A box with a bronze rim, a dark line outside it and the given inside."""
    def shade(x, y, w, h):
        d = min(x, y, w - 1 - x, h - 1 - y)
        if d == 0 and dark_edge:
            return DARK
        if d <= width:
            return rim
        return inside(x, y, w, h) if callable(inside) else inside
    return shade


def vertical(top, bottom):
    return lambda x, y, w, h: mix(top, bottom, y / max(1, h - 1))


def with_text(base, text, colour, scale):
    def shade(x, y, w, h):
        return colour if text_mask(text, w, h, scale)(x, y) else base(x, y, w, h)
    return shade


# ---- the inventory panel sheet

inventory = Sheet("InventoryPanel.png", 1024, 1940, "inventory panel")


# The paper doll's slots at the in-game layout's locations (InGameState.ui), in cells of 78: the
# background is drawn at the panel's origin, where the locations count from.
SLOTS = [(415, 40, 2, 2), (600, 215, 1, 1), (415, 205, 2, 3), (60, 180, 2, 4), (760, 180, 2, 4), (300, 300, 1, 1), (600, 300, 1, 1),
         (130, 505, 2, 2), (415, 450, 2, 1), (700, 505, 2, 2), (266, 41, 1, 2), (626, 41, 1, 2)]
FLASK_BELT = (298, 545, 5, 1)


def slot_at(x, y):
    """(rim distance, cell x, cell y) of the slot holding the point, or None."""
    for sx, sy, cw, ch in SLOTS + [FLASK_BELT]:
        cell = 28 if (sx, sy) in ((266, 41), (626, 41)) else 78
        w, h = cw * cell, ch * cell
        if sx - 3 <= x < sx + w + 3 and sy - 3 <= y < sy + h + 3:
            return min(x - sx + 3, y - sy + 3, sx + w + 2 - x, sy + h + 2 - y), (x - sx) % cell if (sx, sy) == FLASK_BELT[:2] else -1
    return None


def upper_background(x, y, w, h):
    """The paper doll's backdrop: dark leather darkening towards the edges, a recess with a
    bronze rim for each equipment slot and the flask belt, and a hairline at the bottom where the
    backpack begins."""
    u, v = x / (w - 1), y / (h - 1)
    vignette = 1.0 - 0.55 * (abs(u - 0.5) * 2) ** 2 - 0.35 * v ** 3
    grain = ((x * 7 + y * 13) % 11) / 11.0 * 4
    base = (int(40 * vignette + grain), int(33 * vignette + grain), int(26 * vignette + grain), 255)
    slot = slot_at(x, y)
    if slot is not None:
        rim, belt_x = slot
        if rim < 1:
            return DARK
        if rim < 3:
            return BRONZE
        if belt_x in (0, 77):
            return mix(BRONZE, DARK, 0.5)
        return (16, 14, 12, 255)
    if h - 8 <= y <= h - 6:
        return BRONZE
    return base


def strip(across, along_length):
    """A border strip: bronze with a light inner line and a dark outer one, a rivet every 78
    pixels (one per cell) along it."""
    def shade(x, y, w, h):
        a, t = (x, y) if across == "x" else (y, x)
        thickness = w if across == "x" else h
        if a == 0 or a == thickness - 1:
            return DARK
        if (t % 78) in (38, 39, 40) and a in (thickness // 2 - 1, thickness // 2, thickness // 2 + 1):
            return LIGHT_BRONZE
        return mix(BRONZE, LIGHT_BRONZE, 0.4) if a == thickness - 3 else BRONZE
    return shade


# As tall as the paper doll: the backpack follows it, and the panel ends above the HUD.
inventory.image("InventoryPanel/UpperBackground", 954, 720, upper_background)
inventory.image("Borders/12x5_InventoryBorderLeft", 4, 390, strip("x", 390))
inventory.image("Borders/12x5_InventoryBorderRight", 4, 390, strip("x", 390))
inventory.image("MicrotransactionPanel/MicrotransactionPanelBackground", 976, 1000,
                lambda x, y, w, h: (DARK if min(x, y, w - 1 - x, h - 1 - y) in (0, 11) else
                                    LIGHT_BRONZE if min(x, y, w - 1 - x, h - 1 - y) in (3, 4) else
                                    BRONZE if min(x, y, w - 1 - x, h - 1 - y) < 11 else CLEAR))


def square(x, y, w, h):
    """A grid cell: nearly black with a lighter upper-left bevel and a dark lower-right one, each
    two pixels wide so that the cells stay apart on a half-size screen."""
    if x < 2 or y < 2:
        return (64, 56, 46, 255)
    if x >= w - 2 or y >= h - 2:
        return (6, 5, 4, 255)
    return (20 + (x + y) % 3, 18, 15, 255)


inventory.image("InventorySquare", 78, 78, square)


def bag(x, y, w, h):
    """A drawstring bag: a round body under a gathered neck and a cord."""
    u, v = x / (w - 1), y / (h - 1)
    if (u - 0.5) ** 2 / 0.12 + (v - 0.64) ** 2 / 0.1 <= 1.0:
        return BRONZE if (u - 0.5) ** 2 / 0.12 + (v - 0.64) ** 2 / 0.1 > 0.8 else (118, 82, 48, 255)
    if abs(u - 0.5) < 0.07 + 0.3 * max(0.0, 0.34 - v) and 0.14 <= v < 0.36:
        return (140, 98, 58, 255)
    if 0.34 <= v <= 0.39 and 0.32 <= u <= 0.68:
        return LIGHT_BRONZE
    return CLEAR


inventory.image("IconInventoryPanel", 48, 48, bag)

OUTSIDE, INSIDE = 16, 8
GLOW = OUTSIDE + INSIDE


def glow_alpha(distance):
    if distance >= 0:
        t = max(0.0, 1.0 - distance / OUTSIDE)
        return int(round(235 * t * t))
    return int(round(235 * max(0.0, 1.0 + distance / INSIDE)))


def glow_piece(outward_x, outward_y):
    """Like the trade glow, 16 pixels outside the grid's edge and 8 inside."""
    def shade(x, y, w, h):
        dx = (OUTSIDE - 0.5 - x) if outward_x < 0 else (x + 0.5 - INSIDE) if outward_x > 0 else None
        dy = (OUTSIDE - 0.5 - y) if outward_y < 0 else (y + 0.5 - INSIDE) if outward_y > 0 else None
        if dx is not None and dy is not None:
            d = math.hypot(max(dx, 0.0), max(dy, 0.0)) if dx > 0 or dy > 0 else max(dx, dy)
        else:
            d = dx if dx is not None else dy
        return (255, 255, 255, glow_alpha(d))
    return shade


for name, ox, oy in [("TopLeft", -1, -1), ("Top", 0, -1), ("TopRight", 1, -1), ("Left", -1, 0), ("Right", 1, 0),
                     ("BottomLeft", -1, 1), ("Bottom", 0, 1), ("BottomRight", 1, 1)]:
    inventory.image("Borders/InventoryGlow" + name, GLOW, GLOW, glow_piece(ox, oy))



inventory.image("InventoryPanel/WeaponSwap1", 96, 32, with_text(framed(vertical((70, 58, 40, 255), (36, 30, 22, 255))), "I", LIGHT_BRONZE, 3))
inventory.image("InventoryPanel/WeaponSwap2", 96, 32, with_text(framed(vertical((70, 58, 40, 255), (36, 30, 22, 255))), "II", LIGHT_BRONZE, 3))
inventory.image("InventoryPanel/WeaponSwapMini", 56, 112, framed((14, 12, 10, 200), BRONZE, 1))
inventory.image("Borders/12x5_InventoryBorderTop", 936, 6, strip("y", 936))
inventory.image("Borders/12x5_InventoryBorderBottom", 936, 6, strip("y", 936))

# ---- the HUD frames sheet

hud = Sheet("HUDFrames.png", 1024, 512, "HUD frames")
RARITY_RIMS = {"Normal": (200, 200, 200, 255), "Magic": (136, 136, 255, 255), "Rare": (255, 255, 119, 255), "Unique": (255, 144, 55, 255)}
FRAME_H = 56


def entity_piece(rim, piece):
    """The target frame's pieces: a dark band with a rim of the rarity's colour above and below;
    the ends close it with a rounded cap, the middle carries a small crest."""
    def shade(x, y, w, h):
        inside = (20, 18, 16, 230)
        if y < 3 or y >= h - 3:
            return mix(rim, DARK, 0.35) if y in (0, h - 1) else rim
        if piece == "Left" and x < 6:
            return rim if x >= 3 or (y > 6 and y < h - 7) else CLEAR
        if piece == "Right" and x >= w - 6:
            return rim if x < w - 3 or (y > 6 and y < h - 7) else CLEAR
        if piece == "Middle" and y < 8 and abs(x - w / 2) < 8 - y:
            return rim
        return inside
    return shade


for rarity, rim in RARITY_RIMS.items():
    for piece, width in [("Left", 52), ("Repeat", 16), ("Middle", 64), ("Right", 52)]:
        hud.image(f"HUD/EntityFrame{rarity}{piece}", width, FRAME_H, entity_piece(rim, piece))
hud.image("HUD/EntityLifeBar", 8, 12, vertical((214, 52, 40, 255), (120, 20, 16, 255)))
hud.image("HUD/EntityShieldBar", 8, 12, vertical((120, 200, 230, 230), (50, 110, 150, 230)))

hud.image("HUD/MinionFrame", 100, 96, framed(vertical((44, 38, 30, 235), (22, 19, 15, 235))))
hud.image("HUD/MinionLife", 92, 24, vertical((200, 48, 36, 255), (110, 18, 14, 255)))
hud.image("HUD/MinionNumber", 40, 24, framed((30, 26, 20, 255), BRONZE, 1))


def digit(n):
    return with_text(lambda x, y, w, h: CLEAR, str(n), LIGHT_BRONZE, 7)


for n in range(10):
    hud.image(f"HUD/Number{n}", 40, 60, digit(n))
hud.image("HUD/PVPBackground", 700, 130, framed(vertical((40, 34, 28, 220), (18, 16, 13, 220)), BRONZE, 3))
hud.image("HUD/PVPRoundX", 460, 60, framed(with_text(vertical((52, 44, 34, 240), (26, 22, 17, 240)), "ROUND   ", LIGHT_BRONZE, 4)))


def pip(fill):
    def shade(x, y, w, h):
        r = math.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2)
        if r > w / 2 - 1:
            return CLEAR
        if r > w / 2 - 4:
            return BRONZE
        return fill(x, y, w, h) if callable(fill) else fill
    return shade


hud.image("HUD/PVPPipRedWin", 40, 40, pip((190, 40, 30, 255)))
hud.image("HUD/PVPPipBlueWin", 40, 40, pip((40, 80, 200, 255)))
hud.image("HUD/PVPPipDraw", 40, 40, pip(lambda x, y, w, h: (190, 40, 30, 255) if x < w / 2 else (40, 80, 200, 255)))
hud.image("HUD/PVPPipEmpty", 40, 40, pip((24, 20, 16, 255)))
hud.image("HUD/PVPFight", 300, 100, with_text(lambda x, y, w, h: CLEAR, "FIGHT", (230, 70, 40, 255), 10))
hud.image("HUD/PVPSpectating", 400, 60, with_text(lambda x, y, w, h: CLEAR, "SPECTATING", LIGHT_BRONZE, 6))
hud.image("HUD/PVPWarmup", 400, 60, with_text(lambda x, y, w, h: CLEAR, "WARM UP", LIGHT_BRONZE, 6))


def detonate(face, spark):
    """A round button with a burst: eight rays round a bright centre."""
    def shade(x, y, w, h):
        dx, dy = x + 0.5 - w / 2, y + 0.5 - h / 2
        r = math.hypot(dx, dy)
        if r > w / 2:
            return CLEAR
        if r > w / 2 - 3:
            return BRONZE
        angle = (math.atan2(dy, dx) / (math.pi / 4)) % 1.0
        if r < 6 or (r < w / 2 - 7 and min(angle, 1.0 - angle) < 0.12 * (1.0 - r / w)):
            return spark
        return face
    return shade


hud.image("Buttons/DetonateButtonNormal", 48, 48, detonate((60, 30, 22, 255), (240, 170, 80, 255)))
hud.image("Buttons/DetonateButtonHover", 48, 48, detonate((90, 44, 30, 255), (255, 214, 130, 255)))

if __name__ == "__main__":
    inventory.write(sys.argv[1])
    hud.write(sys.argv[1])
    print("\n".join(definitions))
