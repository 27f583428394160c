#!/usr/bin/env python3
"""Writes the in-game screen's sample art: one image sheet of our own (the life and mana globes and
their layers, the energy-shield crescents, the HUD's two corner pieces and its buttons, buff and
aura frames, the experience bar's fill and markers, the corner map's background, rim and info frame)
the minimap's strip of five marker frames, and the gem level-up sheet (the notices' backgrounds and
progress fill, the level-up button and the inventory panel's button frame), and prints both sheets'
image-definition lines. Plain Python: zlib writes the PNG.

    python3 tools/sample_art/hud_art.py content/Art/2DArt/UIImages/HUD.png content/Art/2DArt/minimap/player.png \
        content/Art/2DArt/UIImages/GemLevelup.png
"""
import math
import struct
import sys
import zlib

SHEET = "Art/2DArt/UIImages/HUD.png"
HUD = "Art/2DArt/UIImages/HUD/"
CLEAR = (0, 0, 0, 0)
BRONZE = (150, 118, 70, 255)
DARK = (26, 22, 18, 255)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.pixels = bytearray(w * h * 4)

    def put(self, x, y, rgba):
        i = (y * self.w + x) * 4
        self.pixels[i:i + 4] = bytes(rgba)

    def fill(self, x0, y0, w, h, shade):
        for y in range(h):
            for x in range(w):
                self.put(x0 + x, y0 + y, shade(x, y, w, h))

    def png(self, path):
        raw = b"".join(b"\0" + bytes(self.pixels[y * self.w * 4:(y + 1) * self.w * 4]) for y in range(self.h))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)) +
                      chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


sheet = Canvas(1024, 1408)
definitions = []


def define(names, x0, y0, w, h, shade=None, canvas=None, path=SHEET):
    """Paints the rectangle once through shade(x, y, w, h) -> rgba and defines it under each name."""
    if shade is not None:
        (canvas or sheet).fill(x0, y0, w, h, shade)
    for name in names if isinstance(names, list) else [names]:
        definitions.append(f'"{name}" "{path}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def disc(colour, rim=None, rim_width=0, hole=False):
    """A filled circle touching the rectangle's edges (transparent outside); with hole, only the rim."""
    def shade(x, y, w, h):
        r = min(w, h) / 2.0
        d = math.hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0)
        if d > r:
            return CLEAR
        if rim is not None and d > r - rim_width:
            return rim
        if hole:
            return CLEAR
        # A little light towards the top left, so the globe reads as round.
        light = 1.0 + 0.25 * max(0.0, 1.0 - math.hypot(x - w * 0.35, y - h * 0.3) / r)
        return tuple(min(255, int(c * light)) for c in colour[:3]) + (colour[3],)
    return shade


def framed(base, edge, width=3):
    def shade(x, y, w, h):
        return edge if x < width or y < width or x >= w - width or y >= h - width else base
    return shade


def crescent(x, y, w, h):
    """The energy shield's light over the globe's left edge: brightest at the rim, fading inwards."""
    fade = 1.0 - x / max(1, w - 1)
    return (90, 200, 230, int(200 * fade))


def corner_piece(mirror):
    """The HUD's bottom corner piece: a bronze-edged plate with a darker inset."""
    def shade(x, y, w, h):
        if mirror:
            x = w - 1 - x
        if y < 4 or x >= w - 4:
            return BRONZE
        if y < 10 or x >= w - 10:
            return (70, 56, 36, 255)
        return (38, 32, 26, 240)
    return shade


# The globes: a dark glass background, the liquids, the reserved layers and a rim with a clear centre.
define([HUD + "OrbLifeBackground", HUD + "OrbManaBackground"], 0, 0, 315, 315, disc((34, 30, 30, 255)))
define(HUD + "OrbLifeContent", 320, 0, 315, 315, disc((176, 28, 24, 255)))
define(HUD + "OrbManaContent", 640, 0, 315, 315, disc((32, 60, 184, 255)))
define(HUD + "OrbReservedLife", 0, 320, 315, 315, disc((70, 76, 110, 255)))
define(HUD + "OrbReserved", 320, 320, 315, 315, disc((96, 86, 60, 255)))
define([HUD + "OrbLifeForeground", HUD + "OrbManaForeground"], 640, 320, 315, 315, disc(CLEAR, BRONZE, 8, True))

# The shield's crescents (widening with the shield) and the HUD's corner pieces.
x = 0
for i, w in enumerate([60, 80, 100, 120]):
    define(HUD + f"Shield{i}", x, 640, w, 315, crescent)
    x += w + 4
define(HUD + "LeftCornerPiece", 380, 640, 520, 205, corner_piece(False))
define(HUD + "RightCornerPiece", 380, 850, 520, 205, corner_piece(True))

# Small pieces in one row.
define(HUD + "BuffFrame", 0, 1060, 100, 96, framed((30, 34, 28, 255), BRONZE, 4))
define(HUD + "BuffTimer", 104, 1060, 40, 20, framed((16, 16, 16, 220), (70, 56, 36, 255), 1))
define(HUD + "BuffNumber", 148, 1060, 30, 24, framed((16, 16, 16, 220), (70, 56, 36, 255), 1))
define(HUD + "Divider", 184, 1060, 4, 80, lambda x, y, w, h: BRONZE)
define(HUD + "ExperienceBarFill", 192, 1060, 16, 12, lambda x, y, w, h: (200, 170, 80, 255) if 2 <= y < 10 else (120, 96, 48, 255))
define(HUD + "ExperienceBarMarker", 212, 1060, 4, 12, lambda x, y, w, h: (60, 50, 30, 255))
define(HUD + "OrbReservedTrim", 220, 1060, 315, 20, lambda x, y, w, h: BRONZE if y < 4 or y >= 16 else (110, 90, 56, 255))
define(HUD + "ShieldTrim", 540, 1060, 80, 10, lambda x, y, w, h: (140, 220, 240, 255))
define(HUD + "SkillsBarMouseButtons", 624, 1060, 40, 60, framed((60, 56, 50, 255), BRONZE, 2))
define(HUD + "ButtonNormal", 668, 1060, 64, 64, framed((48, 42, 34, 255), BRONZE, 3))
define(HUD + "ButtonHover", 736, 1060, 64, 64, framed((88, 74, 52, 255), (220, 190, 120, 255), 3))
define(HUD + "AuraFrame", 804, 1060, 60, 60, disc(CLEAR, BRONZE, 4, True))
define(HUD + "AuraCircle", 868, 1060, 60, 60, disc((60, 120, 200, 120)))

# The corner map: its background, a rim with a clear centre, and the area information frame.
define("Art/2DArt/UIImages/Map/CornerMapBackground", 0, 1160, 300, 220, lambda x, y, w, h: (12, 14, 18, 200))
define("Art/2DArt/UIImages/Map/CornerMapForeground", 304, 1160, 300, 220, framed(CLEAR, BRONZE, 4))
define("Art/2DArt/UIImages/Map/MapInfoFrame", 608, 1160, 400, 230, framed((20, 18, 16, 220), (96, 80, 56, 255), 2))

sheet.png(sys.argv[1])

# The minimap's markers, five frames side by side: the player (white), a party member (green),
# another player (red), a point of interest (gold) and the area's exit (blue). Each is a diamond
# on a clear ground.
markers = Canvas(320, 64)
for frame, colour in enumerate([(255, 255, 255, 255), (48, 160, 64, 255), (192, 32, 24, 255), (224, 176, 64, 255), (64, 112, 224, 255)]):
    markers.fill(frame * 64, 0, 64, 64,
                 lambda x, y, w, h, colour=colour: colour if abs(x + 0.5 - w / 2) + abs(y + 0.5 - h / 2) <= 16 else CLEAR)
markers.png(sys.argv[2])


def level_arrow(face, rim):
    """A round button with an upward arrow: the gem's way to its next level."""
    plate = disc(face, rim, 4)

    def shade(x, y, w, h):
        u, v = (x + 0.5) / w, (y + 0.5) / h
        inside_head = 0.22 <= v <= 0.5 and abs(u - 0.5) <= (v - 0.22) * 0.9
        inside_shaft = 0.5 < v <= 0.78 and abs(u - 0.5) <= 0.09
        return (236, 226, 190, 255) if inside_head or inside_shaft else plate(x, y, w, h)
    return shade


# The gem level-up pieces, on a sheet of their own so the HUD sheet's coordinates stay as they are.
GEMS = "Art/2DArt/UIImages/GemLevelup.png"
gems = Canvas(512, 336)
define("Art/2DArt/UIImages/GemLevelupButtonNormal", 0, 0, 64, 64, level_arrow((44, 92, 40, 255), BRONZE), gems, GEMS)
define("Art/2DArt/UIImages/GemLevelupButtonHover", 68, 0, 64, 64, level_arrow((70, 140, 62, 255), (220, 190, 120, 255)), gems, GEMS)
# Button at y 6 with the gem's picture under it, both 64 high.
define("Art/2DArt/UIImages/GemLevelupBackground", 136, 0, 80, 140, framed((24, 22, 20, 220), (96, 80, 56, 255), 2), gems, GEMS)
define(HUD + "SkillLevelBar", 220, 0, 8, 16, lambda x, y, w, h: (96, 168, 72, 255) if 3 <= y < 13 else (56, 104, 44, 255), gems, GEMS)
# The notices: the progress bar sits at (130, 35), 186 wide, the gem's icon at the right end.
define(HUD + "BgSkillLevel", 0, 144, 420, 90, framed((20, 18, 16, 210), (96, 80, 56, 255), 2), gems, GEMS)
define(HUD + "BgSkillLeveled", 0, 240, 420, 90, framed((26, 34, 22, 220), (150, 180, 90, 255), 2), gems, GEMS)
gems.png(sys.argv[3])
print("\n".join(definitions))
