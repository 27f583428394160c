#!/usr/bin/env python3
"""Writes the items' sample art, all our own:

- one sheet of the item tooltips' and icons' pieces: each rarity's header (left, tiled middle and
  right; rare and unique also in a single-line form) and separator, the cell backgrounds of every
  item size up to 2 x 4, the gem experience bar and its fill, the four socket colours, the active
  and support gems sitting in them, the link between two sockets, the glow behind a hovered socket
  and the "+" of a gem ready to level;
- each sample item's picture (78 pixels a cell), and beside it the image-details file naming it,
  which the item's visual identity row names. A flask's picture is three frames side by side (its
  front, its back and the liquid it holds), each as wide as the flask and as high as its bottom row
  ($flask_width and $flask_bottom of the in-game layout); the liquid fills the rows between
  $flask_content_height above $flask_content_bottom_buffer and that buffer.

The sheet's image-definition lines are printed (they are appended to
content/Metadata/UI/ImageDefinitions.txt, in UTF-16). Plain Python: sheet.py writes the PNGs.

    python3 tools/sample_art/item_art.py content

To add an item: draw its picture in a function below and list it in ITEMS; its visual identity row
in content/tables/ItemVisualIdentity.tsv then names the .txt file written beside the picture.
"""
import math
import os
import sys

from sheet import Shelves, write_png

SHEET = "Art/2DArt/UIImages/Items.png"
ITEMS = "Art/2DArt/UIImages/Items/"
CELL = 78
CLEAR = (0, 0, 0, 0)
DARK = (18, 16, 14, 255)
# The flask frames' rows, as the in-game layout gives them.
FLASK_WIDTH, FLASK_BOTTOM, FLASK_CONTENT_HEIGHT, FLASK_CONTENT_BOTTOM_BUFFER = 78, 156, 112, 14
RARITIES = {
    "White": (200, 200, 200), "Magic": (136, 136, 255), "Rare": (255, 255, 119), "Unique": (175, 96, 37),
    "Gem": (27, 162, 155), "Currency": (170, 158, 130), "Quest": (74, 230, 58),
}
SOCKETS = {"Red": (200, 48, 40), "Green": (60, 180, 70), "Blue": (64, 100, 220), "White": (230, 230, 230)}

W, H = 1024, 704
pixels = bytearray(W * H * 4)
shelves = Shelves(W, H, "item")
definitions = []


def define(name, w, h, shade):
    """Paints a w x h piece through shade(x, y) -> rgba at the next free place and defines it."""
    x0, y0 = shelves.place(w, h)
    for y in range(h):
        for x in range(w):
            i = ((y0 + y) * W + x0 + x) * 4
            pixels[i:i + 4] = bytes(shade(x, y))
    definitions.append(f'"{ITEMS if "/" not in name else ""}{name}" "{SHEET}" {x0} {y0} {x0 + w - 1} {y0 + h - 1}')


def scaled(colour, light, alpha=255):
    return tuple(max(0, min(255, int(c * light))) for c in colour) + (alpha,)


def cover(d):
    """How much of a pixel lies inside an edge at signed distance d (negative inside)."""
    return max(0.0, min(1.0, 0.5 - d))


def disc(cx, cy, r, x, y):
    return cover(math.hypot(x + 0.5 - cx, y + 0.5 - cy) - r)


# ---- tooltip pieces

def header_end(colour, h, left):
    """A header's end cap: a dark plate with a rarity-coloured rim and a diamond ornament."""
    def shade(x, y):
        u = x if left else 31 - x
        if y < 2 or y >= h - 2:
            return scaled(colour, 0.8)
        d = abs(u - 12) + abs(y + 0.5 - h / 2)
        if d < 7:
            return scaled(colour, 1.0)
        if u < 3:
            return scaled(colour, 0.6)
        return scaled(colour, 0.16, 235)
    return shade


def header_middle(colour, h):
    def shade(x, y):
        if y < 2 or y >= h - 2:
            return scaled(colour, 0.8)
        # A faint sheen towards the top, so the band reads as a plate.
        return scaled(colour, 0.16 + 0.08 * max(0.0, 1.0 - y / (h * 0.6)), 235)
    return shade


for rarity, colour in RARITIES.items():
    for single, h in (("", 64), ("SingleLine", 44)):
        if single and rarity not in ("Rare", "Unique"):
            continue
        define(f"ItemHeader{rarity}{single}Left", 32, h, header_end(colour, h, True))
        define(f"ItemHeader{rarity}{single}Middle", 16, h, header_middle(colour, h))
        define(f"ItemHeader{rarity}{single}Right", 32, h, header_end(colour, h, False))
    # A line fading out towards both ends.
    define(f"Separator{rarity}", 400, 6,
           lambda x, y, c=colour: scaled(c, 0.9, int(220 * min(1.0, min(x, 399 - x) / 80.0))) if 2 <= y < 4 else CLEAR)


# Cell backgrounds: a dark translucent plate with a one-pixel rim, a faint grid line between cells.
def background(w, h):
    def shade(x, y):
        if x == 0 or y == 0 or x == w * CELL - 1 or y == h * CELL - 1:
            return (90, 84, 70, 200)
        if x % CELL == 0 or y % CELL == 0:
            return (46, 42, 36, 150)
        return (10, 14, 22, 150)
    return shade


for w in (1, 2):
    for h in (1, 2, 3, 4):
        define(f"Background{w}x{h}", w * CELL, h * CELL, background(w, h))

# The gem experience bar: a frame 4 pixels thick at each end round a dark trough; the fill is drawn
# scaled over the trough.
define("ExperienceBar", 320, 16,
       lambda x, y: (120, 104, 72, 255) if x < 4 or x >= 316 or y < 2 or y >= 14 else (14, 12, 10, 255))
define("ExperienceFill", 8, 16, lambda x, y: CLEAR if y < 2 or y >= 14 else scaled((210, 190, 120), 1.2 - 0.05 * abs(y - 7.5)))


# Sockets: a round rim of the socket's colour round a dark hole; gems sit in the hole.
def socket(colour):
    def shade(x, y):
        outer, inner = disc(30, 30, 28, x, y), disc(30, 30, 21, x, y)
        if outer <= 0:
            return CLEAR
        if inner >= 1:
            return (12, 10, 8, 255)
        return scaled(colour, 0.55 + 0.45 * (1 - y / 60), int(255 * outer))
    return shade


def gem(colour, size):
    """A round cut stone with a bright facet towards the top left."""
    r = size / 2 - 1

    def shade(x, y):
        a = disc(size / 2, size / 2, r, x, y)
        if a <= 0:
            return CLEAR
        facet = math.hypot(x + 0.5 - size * 0.38, y + 0.5 - size * 0.34) / r
        return scaled(colour, 0.7 + 0.6 * max(0.0, 1.0 - facet), int(255 * a))
    return shade


for name, colour in SOCKETS.items():
    define(f"Socket{name}", 60, 60, socket(colour))
for name, colour in SOCKETS.items():
    define(f"ActiveSocketed{name}", 40, 40, gem(colour, 40))
    define(f"SupportSocketed{name}", 30, 30, gem(colour, 30))
# The link between two sockets side by side (drawn turned for sockets one above the other).
define("SocketConnection", 40, 14, lambda x, y: scaled((196, 170, 120), 1.1 - 0.08 * abs(y - 6.5)) if 3 <= y < 11 else CLEAR)
define("Art/2DArt/UIImages/Glow01", 76, 76,
       lambda x, y: (255, 236, 170, int(200 * max(0.0, 1.0 - math.hypot(x + 0.5 - 38, y + 0.5 - 38) / 38) ** 1.5)))


def plus(x, y):
    bar = (8 <= x < 16 and 2 <= y < 22) or (8 <= y < 16 and 2 <= x < 22)
    rim = (6 <= x < 18 and 0 <= y < 24) or (6 <= y < 18 and 0 <= x < 24)
    return (250, 220, 120, 255) if bar else (60, 40, 10, 255) if rim else CLEAR


define("Art/2DArt/UIImages/GemPlus", 24, 24, plus)


# ---- the items' pictures

def stone(x, y):
    """Ember Bolt's gem: a hexagonal cut stone, blue with a red ember at its heart."""
    cx, cy = x + 0.5 - 39, y + 0.5 - 39
    # Distance to the hexagon's edge (flat sides left and right).
    d = max(abs(cx), abs(cx) * 0.5 + abs(cy) * 0.866) - 30
    if d > 0.5:
        return CLEAR
    a = int(255 * cover(d))
    ember = math.hypot(cx, cy + 2)
    if ember < 9:
        return scaled((250, 120, 40), 1.1 - ember / 20, a)
    facet = 1.15 if cx < 0 and cy < 0 else 0.95 if cx < 0 or cy < 0 else 0.75
    return scaled((60, 100, 210), facet, a)


def vial_outline(x, y):
    """The vial's glass: a neck rows 14-40, a round body below; returns its signed distance."""
    cx = x + 0.5 - 39
    if y < 40:
        return abs(cx) - 12 if y >= 14 else 99
    return math.hypot(cx, y + 0.5 - 100) - 32 if y >= 68 else abs(cx) - (12 + (y - 40) * 20 / 28)


def vial(x, y):
    frame, x = divmod(x, FLASK_WIDTH)
    d = vial_outline(x, y)
    if frame == 0:
        # The front: the cork, the glass rim and a highlight; clear inside, where the liquid shows.
        if 6 <= y < 16 and abs(x + 0.5 - 39) < 10:
            return (150, 104, 60, 255)
        if -3 < d <= 0.5:
            return (210, 220, 230, int(230 * cover(d)))
        if d <= -3 and 50 < y < 110 and 18 < x < 24:
            return (255, 255, 255, 110)
        return CLEAR
    if frame == 1:
        # The back: the empty glass, dark and faintly blue.
        return (30, 36, 48, int(220 * cover(d))) if d <= 0.5 else CLEAR
    # The liquid: red, darker towards the bottom, within the glass and the content rows.
    top = FLASK_BOTTOM - FLASK_CONTENT_BOTTOM_BUFFER - FLASK_CONTENT_HEIGHT
    if d > 0.5 or not top <= y < FLASK_BOTTOM - FLASK_CONTENT_BOTTOM_BUFFER:
        return CLEAR
    return scaled((220, 30, 36), 1.1 - 0.5 * (y - top) / FLASK_CONTENT_HEIGHT, int(255 * cover(d + 3)))


def blade(x, y):
    """A short sword pointing up: blade, cross-guard, grip and pommel."""
    cx = x + 0.5 - 39
    if y < 150:
        half = min(9.0, (y - 8) * 0.3) if y >= 8 else -1
        if abs(cx) <= half:
            return (200, 206, 214, 255) if cx < 0 else (150, 156, 166, 255)
        return CLEAR
    if y < 162:
        return (170, 130, 60, 255) if abs(cx) < 26 else CLEAR
    if y < 206:
        return (84, 52, 32, 255) if abs(cx) < 6 else CLEAR
    a = disc(39, 214, 10, x, y)
    return (170, 130, 60, int(255 * a)) if a > 0 else CLEAR


def shard(x, y):
    """A scrap of metal: a slanted, pointed splinter."""
    u, v = (x + 0.5 - 39) * 0.8 + (y + 0.5 - 39) * 0.6, -(x + 0.5 - 39) * 0.6 + (y + 0.5 - 39) * 0.8
    half = 15 * (1 - abs(v) / 34)
    if abs(v) > 34 or abs(u) > half:
        return CLEAR
    return scaled((176, 170, 150), 1.15 if u < 0 else 0.8)


def coat(x, y):
    """A long sailcloth coat seen from the front: body, sleeves, an open collar and a row of buttons."""
    cx = x + 0.5 - 78
    sail, shade, seam = (214, 200, 160), (168, 154, 116), (96, 80, 56)
    # Shoulders slope from the collar; the body flares a little towards the hem.
    if 24 <= y < 222:
        half_body = 40 + (y - 24) * 0.08
        shoulder = 24 + abs(cx) * 0.25
        if abs(cx) <= half_body and y >= shoulder:
            if abs(cx) < 3:
                return (120, 90, 50, 255) if (y - 60) % 28 < 8 and 48 <= y < 200 else seam + (255,)
            # The open collar: a dark V under the neck.
            if y < 24 + (30 - abs(cx)) * 1.4 and abs(cx) < 30:
                return (40, 34, 28, 255)
            return (sail if cx < 0 else shade) + (255,)
        # Sleeves hang beside the body down to the cuffs.
        if half_body < abs(cx) <= half_body + 26 and y >= 36 + (abs(cx) - half_body) * 0.3 and y < 170:
            return (seam if y >= 158 else (shade if cx > 0 else sail)) + (255,)
    return CLEAR


# Path (without extension), width and height in cells, frames side by side, the picture's pixels.
ITEMS_DRAWN = [
    ("Art/2DItems/Gems/Stone", 1, 1, 1, stone),
    ("Art/2DItems/Flasks/Vial", 1, 2, 3, vial),
    ("Art/2DItems/Weapons/Blade", 1, 3, 1, blade),
    ("Art/2DItems/Currency/Shard", 1, 1, 1, shard),
    ("Art/2DItems/Armours/Coat", 2, 3, 1, coat),
]


def write_utf16(path, text):
    with open(path, "wb") as out:
        out.write(b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le"))


content = sys.argv[1]
for path, w, h, frames, draw in ITEMS_DRAWN:
    pw, ph = w * CELL * frames, h * CELL
    data = bytearray(pw * ph * 4)
    for y in range(ph):
        for x in range(pw):
            data[(y * pw + x) * 4:(y * pw + x) * 4 + 4] = bytes(draw(x, y))
    os.makedirs(os.path.dirname(os.path.join(content, path)), exist_ok=True)
    write_png(os.path.join(content, path + ".png"), pw, ph, data)
    # The image-details file: the picture, no point lists.
    write_utf16(os.path.join(content, path + ".txt"), f'version 1\nimage "{path}.png"\n0\n')
write_png(os.path.join(content, SHEET), W, H, pixels)
print("\n".join(definitions))
