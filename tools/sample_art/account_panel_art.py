#!/usr/bin/env python3
"""Writes the character-selection screen's sample art: one image sheet of our own (bar pieces,
class portraits, league banners, fades, the league row, button frames, panel edges, a border and
the loading ring) and prints its image-definition lines. Plain Python: zlib writes the PNG.

    python3 tools/sample_art/account_panel_art.py content/Art/2DArt/UIImages/AccountPanel.png
"""
import math
import sys

from sheet import write_png

W, H = 1024, 640
SHEET = "Art/2DArt/UIImages/AccountPanel.png"
pixels = bytearray(W * H * 4)
definitions = []


def put(x, y, rgba):
    i = (y * W + x) * 4
    pixels[i:i + 4] = bytes(rgba)


def rect(name, x0, y0, w, h, shade):
    """Fills the rectangle through shade(u, v) -> rgba (u, v in 0..1) and defines the image."""
    for y in range(h):
        for x in range(w):
            put(x0 + x, y0 + y, shade(x / max(1, w - 1), y / max(1, h - 1), x, y, w, h))
    definitions.append(f'"{name}" "{SHEET}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def framed(base, edge, width=3):
    def shade(u, v, x, y, w, h):
        if x < width or y < width or x >= w - width or y >= h - width:
            return edge
        k = 1.0 - 0.35 * v
        return (int(base[0] * k), int(base[1] * k), int(base[2] * k), base[3])
    return shade


BRONZE = (150, 122, 72, 255)
rect("Art/2DArt/UIImages/Social/CharacterBarLeft", 0, 0, 110, 110, framed((44, 36, 28, 255), BRONZE))
rect("Art/2DArt/UIImages/Social/CharacterBarMiddle", 110, 0, 600, 110,
     lambda u, v, x, y, w, h: BRONZE if y < 3 or y >= h - 3 else (int(36 + 20 * (1 - v)), int(30 + 16 * (1 - v)), 24, 255))
rect("Art/2DArt/UIImages/Social/CharacterBarRightBlank", 710, 0, 150, 110, framed((40, 34, 28, 255), BRONZE))
rect("Art/2DArt/UIImages/Social/LeagueDefault", 0, 110, 150, 110, framed((70, 70, 72, 255), BRONZE))
rect("Art/2DArt/UIImages/Social/LeagueHardcore", 150, 110, 150, 110, framed((110, 30, 34, 255), BRONZE))

CLASS_COLOURS = {
    "StrDexInt": (214, 180, 80), "Str": (196, 60, 50), "Dex": (70, 170, 80), "Int": (70, 110, 210),
    "StrDex": (200, 140, 60), "StrInt": (160, 70, 170), "DexInt": (60, 170, 180), "Unannounced": (90, 90, 96),
}
for i, (key, colour) in enumerate(CLASS_COLOURS.items()):
    def portrait(u, v, x, y, w, h, colour=colour, key=key):
        d = math.hypot(u - 0.5, v - 0.5)
        if d > 0.48:
            return (24, 20, 16, 255)
        if d > 0.42:
            return BRONZE
        # A lighter head and shoulders over the class colour; the unannounced one stays flat.
        body = (u - 0.5) ** 2 / 0.09 + (v - 0.95) ** 2 / 0.12 < 1.0 or math.hypot(u - 0.5, v - 0.4) < 0.16
        if body and key != "Unannounced":
            return (min(255, colour[0] + 50), min(255, colour[1] + 50), min(255, colour[2] + 50), 255)
        return colour + (255,)
    name = "Art/2DArt/UIImages/Social/Icon/IconUnannounced" if key == "Unannounced" else "Art/2DArt/UIImages/Social/Icon" + key
    rect(name, i * 96, 220, 96, 96, portrait)

rect("Art/2DArt/UIImages/AccountPanel/FadeTop", 0, 320, 64, 64, lambda u, v, x, y, w, h: (0, 0, 0, int(255 * (1 - v))))
rect("Art/2DArt/UIImages/AccountPanel/FadeBottom", 64, 320, 64, 64, lambda u, v, x, y, w, h: (0, 0, 0, int(255 * v)))


def ring(u, v, x, y, w, h):
    d = math.hypot(u - 0.5, v - 0.5)
    if 0.3 < d < 0.46:
        a = (math.atan2(v - 0.5, u - 0.5) + math.pi) / (2 * math.pi)
        return (230, 210, 160, int(60 + 195 * a))
    return (0, 0, 0, 0)


rect("Art/2DArt/UIImages/Loading", 128, 320, 64, 64, ring)
rect("Art/2DArt/UIImages/IconCharacterPanel", 192, 320, 64, 64, framed((80, 64, 40, 255), BRONZE))
rect("Art/2DArt/UIImages/AccountPanel/LeagueBackground", 0, 384, 900, 116, framed((30, 26, 22, 255), (96, 80, 56, 255), 2))
rect("Art/2DArt/UIImages/ButtonFrame", 0, 500, 900, 74, framed((34, 30, 26, 255), (96, 80, 56, 255), 2))
rect("Art/2DArt/UIImages/PanelFrameTop", 0, 574, 900, 24,
     lambda u, v, x, y, w, h: BRONZE if y in (0, h - 1) or (x // 12) % 2 == 0 else (90, 72, 44, 255))
rect("Art/2DArt/UIImages/PanelFrameBottom", 0, 598, 900, 24,
     lambda u, v, x, y, w, h: BRONZE if y in (0, h - 1) or (x // 12) % 2 == 1 else (90, 72, 44, 255))

BORDER = (255, 255, 255, 255)  # tinted by the panel's tab colour
for name, x, y in [("TopLeft", 900, 384), ("Top", 916, 384), ("TopRight", 932, 384), ("Left", 900, 400), ("Right", 932, 400),
                   ("BottomLeft", 900, 416), ("Bottom", 916, 416), ("BottomRight", 932, 416)]:
    rect("Art/2DArt/UIImages/Borders/Border3" + name, x, y, 16, 16,
         lambda u, v, px, py, w, h: BORDER if (px % 15 < 3 or py % 15 < 3) else (40, 34, 26, 255))


def png(path):
    write_png(path, W, H, pixels)


png(sys.argv[1])
print("\n".join(definitions))
