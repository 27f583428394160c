#!/usr/bin/env python3
"""Writes the rest of the front end's sample art, all of our own: one image sheet with the panel
chrome of the options panel and the in-game panels (ornate border, title bar, filler, close
button), the dialog frames, the standard controls' pieces (combo box, scroll bars, slider, tabs,
expand buttons) and the open-beta timer frame, whose image-definition lines it prints (they are
content/Metadata/UI/PanelImageDefinitions.txt, in UTF-16); and, as
single-level DXT1 DDS files, the class portraits and the areas' loading pictures that the sample
tables name. Plain Python: zlib writes the PNG.

    python3 tools/sample_art/front_end_art.py content
"""
import math
import os
import struct
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/Panels.png"
W, H = 1024, 512
pixels = bytearray(W * H * 4)
definitions = []
# The panel chrome is tiled and drawn at half size on small screens: margins of its own edge.
shelves = Shelves(W, H, "panel", margin=4)

BRONZE = (150, 122, 72, 255)
DARK_BRONZE = (96, 80, 56, 255)
SHADOW = (24, 20, 16, 255)
GOLD = (214, 188, 120, 255)


def image(name, w, h, shade):
    """Fills a w x h image through shade(u, v, x, y, w, h) -> rgba and defines it."""
    x0, y0 = shelves.place(w, h)
    for y in range(h):
        for x in range(w):
            i = ((y0 + y) * W + x0 + x) * 4
            pixels[i:i + 4] = bytes(shade(x / max(1, w - 1), y / max(1, h - 1), x, y, w, h))
    shelves.bleed(pixels, x0, y0, w, h)
    definitions.append(f'"{name}" "{SHEET}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def scaled(colour, k):
    return (min(255, int(colour[0] * k)), min(255, int(colour[1] * k)), min(255, int(colour[2] * k)), colour[3])


def framed(base, edge, width=3, fade=0.35):
    def shade(u, v, x, y, w, h):
        if x < width or y < width or x >= w - width or y >= h - width:
            return edge
        return scaled(base, 1.0 - fade * v)
    return shade


def border_piece(edge, fill, piece, thickness=4):
    """A 16 x 16 border piece: the edge line on the outer sides the piece name says."""
    def shade(u, v, x, y, w, h):
        outer = ((("Top" in piece) and y < thickness) or (("Bottom" in piece) and y >= h - thickness) or
                 (piece.endswith("Left") and x < thickness) or (piece.endswith("Right") and x >= w - thickness))
        if outer:
            return edge
        return fill
    return shade


def triangle(direction, fill, back, edge):
    """A button face with a triangle pointing up, down, left or right."""
    def shade(u, v, x, y, w, h):
        if x < 2 or y < 2 or x >= w - 2 or y >= h - 2:
            return edge
        # Along the point: t runs from the base (-0.25) to the tip (0.25); across it, s.
        a, b = u - 0.5, v - 0.5
        t, s = {"down": (b, a), "up": (-b, a), "right": (a, b), "left": (-a, b)}[direction]
        inside = -0.25 < t < 0.25 and abs(s) < 0.3 * (0.25 - t) / 0.5
        return fill if inside else back
    return shade


def cross(fill, back, edge, plus=False):
    def shade(u, v, x, y, w, h):
        if x < 2 or y < 2 or x >= w - 2 or y >= h - 2:
            return edge
        a, b = u - 0.5, v - 0.5
        if plus:
            inside = (abs(a) < 0.08 and abs(b) < 0.3) or (abs(b) < 0.08 and abs(a) < 0.3)
        else:
            inside = (abs(a - b) < 0.1 or abs(a + b) < 0.1) and abs(a) < 0.28 and abs(b) < 0.28
        return fill if inside else back
    return shade


# The in-game panel chrome: a 986-unit panel inside a 16-unit ornate border.
for piece in ["TopLeft", "Top", "TopRight", "Left", "Right", "BottomLeft", "Bottom", "BottomRight"]:
    image("Art/2DArt/UIImages/Borders/Border2" + piece, 16, 16, border_piece(BRONZE, SHADOW, piece))
for piece in ["TopLeft", "Top", "TopRight", "Left", "Right", "BottomLeft", "Bottom", "BottomRight"]:
    image("Art/2DArt/UIImages/Borders/LoadingScreenBorder" + piece, 16, 16, border_piece(GOLD, (40, 34, 26, 255), piece, 3))
# Light, as the panel title is drawn in black on it.
image("Art/2DArt/UIImages/PanelTitleBar", 954, 96, framed((222, 204, 160, 255), BRONZE, 3, 0.3))
image("Art/2DArt/UIImages/PanelTitleBarOverhang", 954, 16, lambda u, v, x, y, w, h: (0, 0, 0, int(160 * (1 - v))))
image("Art/2DArt/UIImages/PanelBottom", 954, 24,
      lambda u, v, x, y, w, h: BRONZE if y in (0, h - 1) or (x // 16) % 2 == 0 else (70, 56, 36, 255))
image("Art/2DArt/UIImages/PanelFiller", 64, 64,
      lambda u, v, x, y, w, h: scaled((34, 30, 26, 255), 1.0 + 0.08 * math.sin(x * 0.7 + y * 1.3) * math.cos(y * 0.45)))
image("Art/2DArt/UIImages/Background1", 64, 64,
      lambda u, v, x, y, w, h: scaled((30, 27, 24, 255), 1.0 + 0.06 * math.sin(x * 0.35) * math.sin(y * 0.35)))


def cog(u, v, x, y, w, h):
    a, b = u - 0.5, v - 0.5
    r = math.hypot(a, b)
    teeth = 0.40 + 0.06 * (1 if math.cos(8 * math.atan2(b, a)) > 0 else -1)
    if r < 0.12:
        return (0, 0, 0, 0)
    if r < teeth:
        return GOLD
    return (0, 0, 0, 0)


image("Art/2DArt/UIImages/IconOptionsPanel", 48, 48, cog)
for state, back in [("Normal", (70, 40, 34, 255)), ("Hover", (110, 54, 44, 255)), ("Down", (50, 28, 24, 255))]:
    image("Art/2DArt/UIImages/Buttons/CloseButton" + state, 40, 40, cross((236, 228, 206, 255), back, BRONZE))

# The standard controls' pieces.
for state, back in [("Normal", (52, 46, 38, 255)), ("Hover", (76, 66, 52, 255)), ("Down", (36, 32, 26, 255))]:
    image("Art/2DArt/UIImages/Buttons/ComboBoxButton" + state, 30, 30, triangle("down", (236, 228, 206, 255), back, DARK_BRONZE))
for state, back in [("Normal", (52, 46, 38, 255)), ("Hover", (76, 66, 52, 255)), ("Pressed", (36, 32, 26, 255))]:
    image("Art/2DArt/UIImages/Buttons/ExpandButton" + state, 24, 24, cross((236, 228, 206, 255), back, DARK_BRONZE, plus=True))
    image("Art/2DArt/UIImages/Buttons/TriangleButton" + state, 24, 24, triangle("right", (236, 228, 206, 255), back, DARK_BRONZE))
image("Art/2DArt/UIImages/ScrollbarUp", 24, 24, triangle("up", (236, 228, 206, 255), (52, 46, 38, 255), DARK_BRONZE))
image("Art/2DArt/UIImages/ScrollbarDown", 24, 24, triangle("down", (236, 228, 206, 255), (52, 46, 38, 255), DARK_BRONZE))
image("Art/2DArt/UIImages/ScrollbarTrack", 24, 32, lambda u, v, x, y, w, h: DARK_BRONZE if x in (0, w - 1) else (26, 23, 20, 255))
image("Art/2DArt/UIImages/ScrollbarThumbTop", 24, 8, lambda u, v, x, y, w, h: BRONZE if y < 2 or x < 2 or x >= w - 2 else (110, 94, 66, 255))
image("Art/2DArt/UIImages/ScrollbarThumbMiddle", 24, 16, lambda u, v, x, y, w, h: BRONZE if x < 2 or x >= w - 2 else (110, 94, 66, 255))
image("Art/2DArt/UIImages/ScrollbarThumbBottom", 24, 8,
      lambda u, v, x, y, w, h: BRONZE if y >= h - 2 or x < 2 or x >= w - 2 else (110, 94, 66, 255))
image("Art/2DArt/UIImages/CompactScrollbarUp", 16, 16, triangle("up", (236, 228, 206, 255), (52, 46, 38, 255), DARK_BRONZE))
image("Art/2DArt/UIImages/CompactScrollbarDown", 16, 16, triangle("down", (236, 228, 206, 255), (52, 46, 38, 255), DARK_BRONZE))
image("Art/2DArt/UIImages/CompactScrollbarEnd", 16, 16, lambda u, v, x, y, w, h: DARK_BRONZE if y < 2 or y >= h - 2 else (26, 23, 20, 255))
image("Art/2DArt/UIImages/SliderTrack", 64, 12,
      lambda u, v, x, y, w, h: DARK_BRONZE if y in (0, h - 1) else (20, 18, 16, 255) if 3 < y < h - 4 else (60, 52, 40, 255))
image("Art/2DArt/UIImages/SliderButton", 20, 32, framed((150, 130, 92, 255), GOLD, 2, 0.3))
image("Art/2DArt/UIImages/SliderLeftButton", 24, 24, triangle("left", (236, 228, 206, 255), (52, 46, 38, 255), DARK_BRONZE))
image("Art/2DArt/UIImages/SliderRightButton", 24, 24, triangle("right", (236, 228, 206, 255), (52, 46, 38, 255), DARK_BRONZE))
image("Art/2DArt/UIImages/TabLabelLeft", 16, 48,
      lambda u, v, x, y, w, h: BRONZE if x < 3 or y < 3 else scaled((60, 50, 38, 255), 1.0 - 0.3 * v))
image("Art/2DArt/UIImages/TabLabelMiddle", 32, 48, lambda u, v, x, y, w, h: BRONZE if y < 3 else scaled((60, 50, 38, 255), 1.0 - 0.3 * v))
image("Art/2DArt/UIImages/TabLabelRight", 16, 48,
      lambda u, v, x, y, w, h: BRONZE if x >= w - 3 or y < 3 else scaled((60, 50, 38, 255), 1.0 - 0.3 * v))
image("Art/2DArt/UIImages/TabFadeBottom", 64, 12, lambda u, v, x, y, w, h: (0, 0, 0, int(200 * v)))
image("Art/2DArt/UIImages/openbetatimer", 420, 96, framed((30, 26, 22, 230), BRONZE, 3, 0.3))


def png(path):
    write_png(path, W, H, pixels)


def dxt1(path, width, height, colour_at, mipmaps=False):
    """A DXT1 DDS whose 4 x 4 blocks are each one colour: colour_at(u, v) -> rgb. With mipmaps every
    smaller level down to 1 x 1 is written too, each sampled afresh, so the client does not make
    them while the player waits (a large picture's levels cost it a decode and an encode each)."""
    levels = 1
    if mipmaps:
        while max(width, height) >> levels:
            levels += 1
    header = bytearray(128)
    header[0:4] = b"DDS "
    flags = 0x1007 | 0x80000 | (0x20000 if mipmaps else 0)
    struct.pack_into("<IIIIIII", header, 4, 124, flags, height, width, width * height // 2, 0, levels)
    struct.pack_into("<II4s", header, 76, 32, 0x4, b"DXT1")
    struct.pack_into("<I", header, 108, 0x1000 | (0x400008 if mipmaps else 0))
    blocks = bytearray()
    for level in range(levels):
        w, h = max(1, width >> level), max(1, height >> level)
        across, down = max(1, (w + 3) // 4), max(1, (h + 3) // 4)
        for by in range(down):
            for bx in range(across):
                r, g, b = colour_at(min(1.0, (bx * 4 + 2) / w), min(1.0, (by * 4 + 2) / h))
                c = ((int(r) >> 3) << 11) | ((int(g) >> 2) << 5) | (int(b) >> 3)
                blocks += struct.pack("<HHI", c, c, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(bytes(header) + bytes(blocks))


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def portrait(colour):
    """A bust in the class colour on a dark round plate: what the creation screen shows per class."""
    def at(u, v):
        d = math.hypot(u - 0.5, v - 0.5)
        if d > 0.49:
            return (18, 15, 12)
        if d > 0.45:
            return BRONZE[:3]
        body = (u - 0.5) ** 2 / 0.08 + (v - 0.98) ** 2 / 0.14 < 1.0 or math.hypot(u - 0.5, v - 0.42) < 0.15
        if body:
            return mix(colour, (255, 255, 255), 0.25 + 0.2 * (0.5 - v))
        return mix((30, 26, 22), colour, 0.35 * (1 - v))
    return at


def harbour(u, v):
    """Dusk over a harbour: sky, a low sun, the sea and a dark quay with posts."""
    horizon = 0.58
    if v > 0.82 - 0.05 * math.sin(u * 9):
        post = (u * 14) % 1.0 < 0.08 and v < 0.9
        return (30, 24, 18) if post else (52, 40, 30)
    if v > horizon:
        glow = max(0.0, 1 - abs(u - 0.68) * 5) * (1 - (v - horizon) * 3)
        band = 0.1 * math.sin(v * 120 + u * 8)
        return mix((22, 44, 66), (220, 150, 80), glow * (0.6 + band))
    sun = math.hypot((u - 0.68) * 1.6, v - 0.5)
    if sun < 0.05:
        return (250, 214, 150)
    return mix((40, 46, 84), (214, 128, 84), (v / horizon) ** 2 + max(0.0, 0.25 - sun))


def coast(u, v):
    """Grey surf against cliffs."""
    cliff = 0.35 + 0.12 * math.sin(u * 7) + 0.05 * math.sin(u * 23)
    if u < cliff * 0.8 and v > 0.3:
        return mix((70, 70, 72), (40, 40, 44), v)
    if v > 0.55:
        foam = 0.5 + 0.5 * math.sin(u * 40 + v * 90)
        return mix((56, 74, 86), (190, 200, 204), foam * max(0.0, 1 - abs(v - 0.75) * 6))
    return mix((120, 130, 140), (70, 84, 100), v / 0.55)


CLASSES = {
    "Wanderer": (214, 180, 80), "Brute": (196, 60, 50), "Stalker": (70, 170, 80), "Mystic": (70, 110, 210),
    "Warden": (200, 140, 60), "Zealot": (160, 70, 170), "Trickster": (60, 170, 180),
}

if __name__ == "__main__":
    root = sys.argv[1]
    png(os.path.join(root, SHEET))
    for name, colour in CLASSES.items():
        dxt1(os.path.join(root, "Art/2DArt/Portraits", name + ".dds"), 256, 256, portrait(colour))
    # The loading pictures fill the 2560 x 1600 reference screen at their own size.
    dxt1(os.path.join(root, "Art/Textures/Loading/Harbour.dds"), 2560, 1600, harbour, mipmaps=True)
    dxt1(os.path.join(root, "Art/Textures/Loading/Coast.dds"), 2560, 1600, coast, mipmaps=True)
    print("\n".join(definitions))
