#!/usr/bin/env python3
"""Writes the sample art of the tutorial hint, the quest banner and the NPC menu, all of our own, on
one image sheet: the hint box's top, tiling middle and bottom, the left half of the quest banner
(the client mirrors it for the right half), the NPC menu's title bar and the fade that the NPC
speech scrolls under. Prints the sheet's image-definition lines (they are appended to
content/Metadata/UI/ImageDefinitions.txt, in UTF-16). Plain Python: zlib writes the PNG.

    python3 tools/sample_art/npc_quest_art.py content/Art/2DArt/UIImages/NpcQuest.png
"""
import math
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/NpcQuest.png"
UI = "Art/2DArt/UIImages/"
W, H = 1024, 512
pixels = bytearray(W * H * 4)
definitions = []
shelves = Shelves(W, H, "npc and quest")

BRONZE = (150, 122, 72, 255)
DARK_BRONZE = (96, 80, 56, 255)
GOLD = (214, 188, 120, 255)
SHADOW = (24, 20, 16, 255)
PAPER = (58, 50, 40, 236)


def image(name, w, h, shade):
    """Fills a w x h image through shade(x, y, w, h) -> rgba and defines it."""
    x0, y0 = shelves.place(w, h)
    for y in range(h):
        for x in range(w):
            i = ((y0 + y) * W + x0 + x) * 4
            pixels[i:i + 4] = bytes(shade(x, y, w, h))
    definitions.append(f'"{UI}{name}" "{SHEET}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def clamp(v):
    return max(0, min(255, int(v)))


def scaled(colour, k):
    return (clamp(colour[0] * k), clamp(colour[1] * k), clamp(colour[2] * k), colour[3])


# ---- the tutorial hint: a dark plate with bronze sides, its top and bottom edged in gold

HINT_W = 480


def hint_side(x, w):
    """The bronze rim of the left and right edges, or None inside."""
    edge = min(x, w - 1 - x)
    if edge < 2:
        return SHADOW
    if edge < 6:
        return BRONZE
    return None


def hint_middle(x, y, w, h):
    side = hint_side(x, w)
    return side if side else PAPER


def hint_cap(top):
    def shade(x, y, w, h):
        yy = y if top else h - 1 - y
        edge = min(x, w - 1 - x)
        # Rounded outer corners.
        r = 10
        if edge < r and yy < r and math.hypot(r - edge, r - yy) > r:
            return (0, 0, 0, 0)
        if yy < 2 or (edge < 2):
            return SHADOW
        if yy < 6 or edge < 6:
            return GOLD if yy < 4 else BRONZE
        # A thin gold line under the rim, then the plate.
        if yy == 9:
            return scaled(GOLD, 0.8)
        return PAPER
    return shade


image("Tutorial/TooltipTop", HINT_W, 24, hint_cap(True))
image("Tutorial/TooltipMiddle", HINT_W, 16, hint_middle)
image("Tutorial/TooltipBottom", HINT_W, 24, hint_cap(False))


# ---- the quest banner's left half: a dark ribbon fading out towards its outer (left) end, gold
# lines along its top and bottom edges

def banner_half(x, y, w, h):
    # Opaque towards the middle (the right edge), transparent at the far left.
    fade = min(1.0, (x / (w * 0.55)))
    fade = fade * fade * (3 - 2 * fade)
    # A soft vertical profile: thinner at the ends of the ribbon.
    cy = abs(y - (h - 1) / 2.0) / ((h - 1) / 2.0)
    if 0.86 <= cy <= 0.92:
        return GOLD[:3] + (clamp(255 * fade),)
    if cy > 0.92:
        return (0, 0, 0, 0)
    shade = 0.55 + 0.45 * (1 - cy * cy)
    base = scaled((40, 30, 22, 255), shade)
    return base[:3] + (clamp(225 * fade),)


image("HUD/QuestMessageBackgroundHalf", 600, 116, banner_half)


# ---- the NPC menu's title bar and the speech's fade

def menubar(x, y, w, h):
    edge = min(x, w - 1 - x)
    if y >= h - 4:
        return BRONZE if y < h - 1 else SHADOW
    if y < 2 or edge < 2:
        return DARK_BRONZE
    if edge < 8:
        return BRONZE
    # A dark band lightening towards its middle, where the name is written.
    k = 1.0 - 0.5 * abs(y - h / 2.0) / (h / 2.0)
    return scaled((70, 58, 42, 255), 0.6 + 0.5 * k)


image("NPC/menubar", 344, 58, menubar)


def text_fade(x, y, w, h):
    # The panel's background colour, opaque at the top edge and gone at the bottom.
    a = 1.0 - y / (h - 1)
    return (22, 20, 18, clamp(235 * a * a))


image("NPC/TextFade", 64, 40, text_fade)

write_png(sys.argv[1], W, H, pixels)
print("\n".join(definitions))
