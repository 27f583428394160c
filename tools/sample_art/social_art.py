#!/usr/bin/env python3
"""Writes the social side's sample art, all of our own, on one image sheet: the answer buttons'
frame, the account line's online and offline pieces, the account and character online icons, the
class-less portrait and the options (context menu) button. Prints the sheet's image-definition
lines (they are appended to content/Metadata/UI/ImageDefinitions.txt, in UTF-16). Plain Python:
zlib writes the PNG.

    python3 tools/sample_art/social_art.py content/Art/2DArt/UIImages/Social.png
"""
import math
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/Social.png"
UI = "Art/2DArt/UIImages/"
W, H = 1024, 256
pixels = bytearray(W * H * 4)
definitions = []
shelves = Shelves(W, H, "social")

CLEAR = (0, 0, 0, 0)
BRONZE = (150, 122, 72, 255)
DARK_BRONZE = (96, 80, 56, 255)
SHADOW = (24, 20, 16, 255)
GREEN = (70, 190, 80, 255)
GREY = (110, 110, 114, 255)
# The line's body: warm when online, cold grey when offline, so that the two tell apart.
ONLINE_BODY = (52, 42, 30, 255)
OFFLINE_BODY = (40, 40, 44, 255)


def image(name, w, h, shade):
    """Fills a w x h image through shade(x, y, w, h) -> rgba and defines it."""
    x0, y0 = shelves.place(w, h)
    for y in range(h):
        for x in range(w):
            i = ((y0 + y) * W + x0 + x) * 4
            pixels[i:i + 4] = bytes(shade(x, y, w, h))
    definitions.append(f'"{name}" "{SHEET}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def framed(body, edge, width=2, left=True, right=True):
    def shade(x, y, w, h):
        if y < width or y >= h - width or (left and x < width) or (right and x >= w - width):
            return edge
        k = 1.0 - 0.3 * y / max(1, h - 1)
        return (int(body[0] * k), int(body[1] * k), int(body[2] * k), body[3])
    return shade


def disc(fill, rim, clear=CLEAR):
    def shade(x, y, w, h):
        r = math.hypot(x + 0.5 - w / 2, y + 0.5 - h / 2)
        radius = min(w, h) / 2 - 1
        if r > radius:
            return clear
        return rim if r > radius - 3 else fill
    return shade


def context_button(light):
    # Three dots on a round plate.
    def shade(x, y, w, h):
        base = disc((60 + light, 50 + light, 36 + light, 255), BRONZE)(x, y, w, h)
        if base == CLEAR:
            return base
        for cx in (w * 0.3, w * 0.5, w * 0.7):
            if math.hypot(x + 0.5 - cx, y + 0.5 - h / 2) < 3:
                return (230, 210, 160, 255)
        return base
    return shade


def portrait(x, y, w, h):
    return disc((90, 90, 96, 255), BRONZE, SHADOW)(x, y, w, h)


image(UI + "Social/ButtonFrame", 584, 40, framed((34, 30, 26, 255), DARK_BRONZE))
for state, body in (("Online", ONLINE_BODY), ("Offline", OFFLINE_BODY)):
    image(UI + f"Social/AccountLine{state}Left", 60, 60, framed(body, BRONZE, right=False))
    image(UI + f"Social/AccountLine{state}Middle", 32, 60, framed(body, BRONZE, left=False, right=False))
    image(UI + f"Social/AccountLine{state}Right", 24, 60, framed(body, BRONZE, left=False))
image(UI + "Social/AccountIconOnline", 36, 60, lambda x, y, w, h: disc(GREEN, BRONZE)(x, y - 12, w, 36) if 12 <= y < 48 else CLEAR)
image(UI + "Social/AccountIconOffline", 36, 60, lambda x, y, w, h: disc(GREY, DARK_BRONZE)(x, y - 12, w, 36) if 12 <= y < 48 else CLEAR)
image(UI + "Social/CharacterIconOnline", 24, 24, disc(GREEN, SHADOW))
image(UI + "Social/CharacterIconOffline", 24, 24, disc(GREY, SHADOW))
image(UI + "Social/IconUnannounced", 96, 96, portrait)
image(UI + "Buttons/ContextMenuButtonNormal", 40, 40, context_button(0))
image(UI + "Buttons/ContextMenuButtonHover", 40, 40, context_button(30))
image(UI + "Buttons/ContextMenuButtonPressed", 40, 40, context_button(-20))


def png(path):
    write_png(path, W, H, pixels)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    png(sys.argv[1])
    print("\n".join(definitions))
