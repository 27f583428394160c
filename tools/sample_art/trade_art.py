#!/usr/bin/env python3
"""Writes the trade window's sample art, all our own, on one sheet: the eight pieces of the glow
round an offer that has been accepted (or has just changed). The glow is white, brightest along
the offer's edge and fading outwards over 24 pixels (the window draws it 24 pixels outside the
offer and tints it); each piece reaches 8 pixels into the offer, fading faster. The sheet's
image-definition lines are printed (they are appended to content/Metadata/UI/ImageDefinitions.txt,
in UTF-16). Plain Python: sheet.py writes the PNG.

    python3 tools/sample_art/trade_art.py content
"""
import math
import os
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/Trade.png"
W, H = 128, 128
OUTSIDE, INSIDE = 24, 8
SIZE = OUTSIDE + INSIDE
pixels = bytearray(W * H * 4)
definitions = []
shelves = Shelves(W, H, "trade")


def alpha(distance):
    """Distance from the offer's edge, positive outside."""
    if distance >= 0:
        t = max(0.0, 1.0 - distance / OUTSIDE)
        return int(round(235 * t * t))
    return int(round(235 * max(0.0, 1.0 + distance / INSIDE)))


def piece(name, outward_x, outward_y):
    """outward_x: -1 the piece lies left of the offer (its outer side at x = 0), 1 right, 0 along
    it; outward_y likewise for up and down."""
    x0, y0 = shelves.place(SIZE, SIZE)
    for y in range(SIZE):
        for x in range(SIZE):
            # Distance outside the edge along each axis the piece faces (the edge is OUTSIDE pixels
            # in from the piece's outer side).
            dx = (OUTSIDE - 0.5 - x) if outward_x < 0 else (x + 0.5 - INSIDE) if outward_x > 0 else None
            dy = (OUTSIDE - 0.5 - y) if outward_y < 0 else (y + 0.5 - INSIDE) if outward_y > 0 else None
            if dx is not None and dy is not None:
                d = math.hypot(max(dx, 0.0), max(dy, 0.0)) if dx > 0 or dy > 0 else max(dx, dy)
            else:
                d = dx if dx is not None else dy
            i = ((y0 + y) * W + x0 + x) * 4
            pixels[i:i + 4] = bytes((255, 255, 255, alpha(d)))
    definitions.append(f'"Art/2DArt/UIImages/Borders/TradeInventoryGlow{name}" "{SHEET}" {x0} {y0} {x0 + SIZE - 1} {y0 + SIZE - 1}')


for name, ox, oy in [("TopLeft", -1, -1), ("Top", 0, -1), ("TopRight", 1, -1), ("Left", -1, 0), ("Right", 1, 0),
                     ("BottomLeft", -1, 1), ("Bottom", 0, 1), ("BottomRight", 1, 1)]:
    piece(name, ox, oy)

if __name__ == "__main__":
    write_png(os.path.join(sys.argv[1], SHEET), W, H, pixels)
    print("\n".join(definitions))
