#!/usr/bin/env python3
"""Draws the product icon and writes it as a Windows .ico with nine images.

The mark: a white ring with a tail (a "Q") around a play triangle, on a
rounded square shaded from blue to indigo. Every size is rendered from the
same shapes with 4 x 4 supersampling, so small sizes stay smooth. Images up
to 40 pixels, the ones dialogs, menus and the taskbar take, are 32-bit DIBs
with an AND mask (readable by every Windows version); from 48 pixels up they
are PNG, as the format allows since Windows Vista: as DIBs they would be
four fifths of the icon's bytes.

    python3 make_icon.py [OUT.ico] [--png-dir DIR]
"""
import math
import os
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 128, 256]
PNG_FROM = 48
SAMPLES = 4

TOP = (0x1E, 0x88, 0xE5)
BOTTOM = (0x39, 0x34, 0xA8)
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y):
    margin, radius = 0.04, 0.2
    lo, hi = margin + radius, 1 - margin - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    return dx * dx + dy * dy <= radius * radius and margin <= x <= 1 - margin and margin <= y <= 1 - margin


def near_segment(x, y, ax, ay, bx, by, half_width):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    px, py = ax + t * vx - x, ay + t * vy - y
    return px * px + py * py <= half_width * half_width


def in_triangle(x, y, points):
    (x1, y1), (x2, y2), (x3, y3) = points
    def side(ax, ay, bx, by):
        return (bx - ax) * (y - ay) - (by - ay) * (x - ax)
    s1, s2, s3 = side(x1, y1, x2, y2), side(x2, y2, x3, y3), side(x3, y3, x1, y1)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def in_mark(x, y):
    r = math.hypot(x - 0.47, y - 0.47)
    if 0.215 <= r <= 0.305:
        return True
    if near_segment(x, y, 0.63, 0.63, 0.79, 0.79, 0.05):
        return True
    return in_triangle(x, y, [(0.405, 0.35), (0.405, 0.59), (0.60, 0.47)])


def sample(x, y):
    """(r, g, b, a) of one sample point, colours 0..255, alpha 0 or 1."""
    if not in_rounded_square(x, y):
        return (0, 0, 0, 0)
    if in_mark(x, y):
        return WHITE + (1,)
    t = y
    colour = tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))
    return colour + (1,)


def render(size):
    """Rows top to bottom of (r, g, b, a) pixels, straight alpha 0..255."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    cr, cg, cb, ca = sample((px + (sx + 0.5) / SAMPLES) / size,
                                            (py + (sy + 0.5) / SAMPLES) / size)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    """BITMAPINFOHEADER, BGRA rows bottom up, then the 1-bit AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def ico(images):
    """images: (size, bytes) pairs."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        dimension = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return out + entries + data


def main(argv):
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "quorvella.ico")
    png_dir = None
    args = list(argv)
    if "--png-dir" in args:
        i = args.index("--png-dir")
        png_dir = args[i + 1]
        del args[i:i + 2]
    if args:
        out = args[0]
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size >= PNG_FROM else dib(rows)))
        if png_dir:
            with open(os.path.join(png_dir, "icon-%d.png" % size), "wb") as f:
                f.write(png(rows))
    with open(out, "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main(sys.argv[1:])
