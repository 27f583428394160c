#!/usr/bin/env python3
"""Writes the item panels' sample art, all our own, on one sheet: the tick button that confirms the
split-stack and stash-tab dialogs (normal, hover, pressed) and the stash and purchase panels' title icons. The
sheet's image-definition lines are printed (they are appended to
content/Metadata/UI/ImageDefinitions.txt, in UTF-16). Plain Python: sheet.py writes the PNG.

    python3 tools/sample_art/inventory_art.py content
"""
import math
import os
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/Inventory.png"
W, H = 256, 128
pixels = bytearray(W * H * 4)
definitions = []
shelves = Shelves(W, H, "inventory")

BRONZE = (150, 122, 72, 255)
GOLD = (214, 188, 120, 255)
CLEAR = (0, 0, 0, 0)


def image(name, w, h, shade):
    """Fills a w x h image through shade(u, v, x, y, w, h) -> rgba and defines it."""
    x0, y0 = shelves.place(w, h)
    for y in range(h):
        for x in range(w):
            i = ((y0 + y) * W + x0 + x) * 4
            pixels[i:i + 4] = bytes(shade(x / max(1, w - 1), y / max(1, h - 1), x, y, w, h))
    definitions.append(f'"{name}" "{SHEET}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def tick(mark, back):
    """A round button with a tick: the short stroke down to the bottom point, the long one up."""
    def shade(u, v, x, y, w, h):
        r = math.hypot(u - 0.5, v - 0.5)
        if r > 0.5:
            return CLEAR
        if r > 0.44:
            return BRONZE
        d = min(segment_distance(u, v, 0.27, 0.52, 0.43, 0.68), segment_distance(u, v, 0.43, 0.68, 0.74, 0.33))
        return mark if d < 0.06 else back
    return shade


def chest(u, v, x, y, w, h):
    """A chest seen from the front: a domed lid over a box, with a lock plate."""
    if 0.1 <= u <= 0.9 and 0.45 <= v <= 0.88:
        if abs(u - 0.5) < 0.07 and 0.45 <= v <= 0.62:
            return GOLD
        return BRONZE if v < 0.5 or v > 0.83 or u < 0.15 or u > 0.85 else (112, 72, 40, 255)
    if 0.1 <= u <= 0.9 and 0.2 <= v < 0.45 and (u - 0.5) ** 2 / 0.16 + (v - 0.45) ** 2 / 0.07 <= 1.0:
        return (130, 86, 48, 255) if v > 0.26 else BRONZE
    return CLEAR


for state, mark, back in [("Normal", (214, 226, 170, 255), (48, 62, 36, 255)), ("Hover", (236, 246, 196, 255), (66, 86, 48, 255)),
                          ("Pressed", (180, 192, 140, 255), (34, 44, 26, 255))]:
    image("Art/2DArt/UIImages/Buttons/Tick" + state, 48, 48, tick(mark, back))
image("Art/2DArt/UIImages/IconStashPanel", 48, 48, chest)


def purse(u, v, x, y, w, h):
    """A tied coin purse with a coin before it."""
    if math.hypot(u - 0.68, v - 0.74) < 0.14:
        return GOLD if math.hypot(u - 0.68, v - 0.74) < 0.11 else BRONZE
    if (u - 0.45) ** 2 / 0.09 + (v - 0.64) ** 2 / 0.07 <= 1.0:
        return (120, 84, 50, 255)
    if abs(u - 0.45) < 0.08 + 0.25 * max(0.0, 0.38 - v) and 0.18 <= v < 0.38:
        return (140, 98, 58, 255) if v > 0.24 else BRONZE
    return CLEAR


image("Art/2DArt/UIImages/IconPurchasesPanel", 48, 48, purse)

if __name__ == "__main__":
    write_png(os.path.join(sys.argv[1], SHEET), W, H, pixels)
    print("\n".join(definitions))
