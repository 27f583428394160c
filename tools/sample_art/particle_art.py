#!/usr/bin/env python3
"""Writes the particles' sample art, all our own: the textures and materials the sample particle
effects draw their quads with.

- Art/Particles/spark.png: a white disc whose alpha falls off smoothly from the centre, for sparks,
  embers and impact bursts (the effects colour it);
- Art/Particles/blood.png: a white drop with a firmer edge, for the blood splashes;
- spark.mat and blood.mat beside them, naming each texture (UTF-16 with a byte-order mark and CRLF
  line ends, as every content text file);
- Art/2DArt/Trails/trailtest.png: the texture every bone-group trail's ribbon is drawn with, by the
  fixed path the client loads it from: white along the ribbon, its alpha strongest down the middle
  and falling to nothing at both edges, fading towards the ribbon's old end.

Plain Python: sheet.py writes the PNGs.

    python3 tools/sample_art/particle_art.py content
"""
import math
import os
import sys

from sheet import write_png

SIZE = 32


def disc(edge):
    """A SIZE x SIZE white disc; alpha is 1 inside and falls to 0 at the rim over the outer `edge`
    fraction of the radius (1.0: a soft glow from the centre out)."""
    pixels = []
    half = SIZE / 2.0
    for y in range(SIZE):
        for x in range(SIZE):
            r = math.hypot(x + 0.5 - half, y + 0.5 - half) / half
            a = 0.0 if r >= 1.0 else min(1.0, (1.0 - r) / edge)
            pixels += [255, 255, 255, int(round(255 * a * a * (3 - 2 * a)))]
    return pixels


def ribbon(width, height):
    """A width x height white band: across it (y) alpha falls off from the middle to both edges,
    along it (x) it fades from the new end (x = 0) to the old."""
    pixels = []
    for y in range(height):
        across = 1.0 - abs((y + 0.5) / height * 2.0 - 1.0)
        for x in range(width):
            along = 1.0 - (x + 0.5) / width
            a = across * across * (3 - 2 * across) * along
            pixels += [255, 255, 255, int(round(255 * a))]
    return pixels


def write_text(path, lines):
    with open(path, "wb") as out:
        out.write(("\ufeff" + "".join(line + "\r\n" for line in lines)).encode("utf-16-le"))


def main(content):
    folder = os.path.join(content, "Art", "Particles")
    os.makedirs(folder, exist_ok=True)
    for name, edge, blend in (("spark", 1.0, ["AlphaBlend", "BlendMode Additive"]), ("blood", 0.35, ["AlphaBlend"])):
        write_png(os.path.join(folder, name + ".png"), SIZE, SIZE, disc(edge))
        write_text(os.path.join(folder, name + ".mat"), ["Version 3"] + blend + ['ColourTexture "Art/Particles/%s.png"' % name])
    trails = os.path.join(content, "Art", "2DArt", "Trails")
    os.makedirs(trails, exist_ok=True)
    write_png(os.path.join(trails, "trailtest.png"), 64, 16, ribbon(64, 16))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "content")
