"""What the sample art scripts share: placing images on a sheet shelf by shelf and writing an RGBA
sheet as a PNG with nothing but zlib."""
import struct
import zlib


class Shelves:
    """Hands out places on a width x height sheet, left to right in rows as tall as their tallest
    image, one pixel apart so that filtering never bleeds from one image into the next."""

    def __init__(self, width, height, what):
        self.width, self.height, self.what = width, height, what
        self.x = self.y = self.row = 0

    def place(self, w, h):
        if self.x + w > self.width:
            self.x, self.y, self.row = 0, self.y + self.row + 1, 0
        if self.y + h > self.height:
            raise SystemExit(f"the {self.what} sheet is full")
        x, y = self.x, self.y
        self.x += w + 1
        self.row = max(self.row, h)
        return x, y


def write_png(path, width, height, pixels):
    """Writes width x height RGBA bytes, row after row, as an 8-bit RGBA PNG."""
    raw = b"".join(b"\0" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
