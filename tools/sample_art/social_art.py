#!/usr/bin/env python3
"""Writes the social side's sample art, all of our own, on one image sheet: the answer buttons'
frame, the account line's online and offline pieces, the account and character online icons, the
class-less portrait, the options (context menu) button, and the social panel's pieces: its icon,
the category, status, party description and invite lines, the expand and collapse, search and send buttons,
and a public party's bar, closed and open. Prints the sheet's image-definition
lines (they are appended to content/Metadata/UI/ImageDefinitions.txt, in UTF-16). Plain Python:
zlib writes the PNG.

    python3 tools/sample_art/social_art.py content/Art/2DArt/UIImages/Social.png
"""
import math
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/Social.png"
UI = "Art/2DArt/UIImages/"
W, H = 1024, 640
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


def sign(light, vertical):
    """A plus (vertical bar too) or a minus on a round plate."""
    def shade(x, y, w, h):
        base = disc((60 + light, 50 + light, 36 + light, 255), BRONZE)(x, y, w, h)
        if base == CLEAR:
            return base
        cx, cy = x + 0.5 - w / 2, y + 0.5 - h / 2
        if (abs(cy) < 3 and abs(cx) < w * 0.28) or (vertical and abs(cx) < 3 and abs(cy) < h * 0.28):
            return (230, 210, 160, 255)
        return base
    return shade


def arrow(light):
    """A right-pointing triangle on a round plate."""
    def shade(x, y, w, h):
        base = disc((60 + light, 50 + light, 36 + light, 255), BRONZE)(x, y, w, h)
        if base == CLEAR:
            return base
        u, v = (x + 0.5) / w, (y + 0.5) / h
        if 0.35 <= u <= 0.7 and abs(v - 0.5) <= (0.7 - u) * 0.9:
            return (230, 210, 160, 255)
        return base
    return shade


def people(x, y, w, h):
    """Two heads and shoulders: the social panel's icon."""
    for cx, tone in ((w * 0.36, 200), (w * 0.64, 160)):
        if math.hypot(x + 0.5 - cx, y + 0.5 - h * 0.34) < w * 0.14:
            return (tone, tone - 30, tone - 80, 255)
        if y > h * 0.55 and math.hypot((x + 0.5 - cx) / 1.4, y + 0.5 - h * 0.9) < w * 0.3:
            return (tone, tone - 30, tone - 80, 255)
    return CLEAR


image(UI + "IconSocialPanel", 48, 48, people)
image(UI + "Social/StatusLine", 907, 62, framed((30, 26, 22, 255), DARK_BRONZE))
image(UI + "Social/CategoryLine", 820, 40, framed((70, 58, 40, 255), BRONZE))
image(UI + "Social/SearchLine", 600, 60, framed((30, 26, 22, 255), DARK_BRONZE))
image(UI + "Social/CommitLine", 950, 69, framed((30, 26, 22, 255), DARK_BRONZE))
for state, light in (("Normal", 0), ("Hover", 30), ("Pressed", -20)):
    image(UI + f"Buttons/ExpandButton{state}", 40, 40, sign(light, True))
    image(UI + f"Buttons/CollapseButton{state}", 40, 40, sign(light, False))
    image(UI + f"Buttons/SearchButton{state}", 52, 52, arrow(light))
    image(UI + f"Buttons/RoundButtonSend{state}", 56, 56, arrow(light + 10))
# A public party's bar: dim while closed, lit with a brighter rim while its members show.
image(UI + "Social/PartyLineInactive", 860, 64, framed((44, 38, 30, 255), DARK_BRONZE))
image(UI + "Social/PartyLineActive", 860, 64, framed((82, 64, 40, 255), (210, 170, 96, 255), width=3))


def png(path):
    write_png(path, W, H, pixels)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    png(sys.argv[1])
    print("\n".join(definitions))
