"""What the sample art scripts share: placing images on a sheet shelf by shelf and writing an RGBA
sheet as a PNG with nothing but zlib."""
import struct
import zlib


class Shelves:
    """Hands out places on a width x height sheet, left to right in rows as tall as their tallest
    image, one pixel apart so that filtering never bleeds from one image into the next.

    With a margin, each image gets that many pixels free on every side and starts on a multiple of
    the margin, and bleed() fills the margin with the image's own edge: drawn at half or quarter
    size, the smaller mip levels then never mix an image with the gap or its neighbour (a margin
    of 4 keeps the first two levels clean)."""

    def __init__(self, width, height, what, margin=0):
        self.width, self.height, self.what, self.margin = width, height, what, margin
        self.x = self.y = self.row = margin

    def align(self, v):
        return -(-v // self.margin) * self.margin if self.margin else v

    def place(self, w, h):
        m, gap = self.margin, max(1, 2 * self.margin)
        if self.x + w + m > self.width:
            self.x, self.y, self.row = m, self.align(self.y + self.row + gap), 0
        if self.y + h + m > self.height:
            raise SystemExit(f"the {self.what} sheet is full")
        x, y = self.x, self.y
        self.x = self.align(self.x + w + gap)
        self.row = max(self.row, h)
        return x, y

    def bleed(self, pixels, x0, y0, w, h):
        """Copies the nearest edge pixel of the w x h image at (x0, y0) into each margin pixel."""
        m = self.margin
        for y in range(y0 - m, y0 + h + m):
            sy = min(max(y, y0), y0 + h - 1)
            for x in range(x0 - m, x0 + w + m):
                if y0 <= y < y0 + h and x0 <= x < x0 + w:
                    continue
                sx = min(max(x, x0), x0 + w - 1)
                i, j = (y * self.width + x) * 4, (sy * self.width + sx) * 4
                pixels[i:i + 4] = pixels[j:j + 4]


def write_png(path, width, height, pixels):
    """Writes width x height RGBA bytes, row after row, as an 8-bit RGBA PNG."""
    raw = b"".join(b"\0" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
