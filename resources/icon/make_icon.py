#!/usr/bin/env python3
"""Draws the product icon and writes it as a Windows .ico with nine images.

The mark: a white ring with a tail (a "Q") around a play triangle, on a
rounded square shaded from blue to indigo. Every size is rendered from the
same shapes with 4 x 4 supersampling, so small sizes stay smooth. Every
image is a PNG, as the format allows since Windows Vista (the installer needs
Windows 7): as 32-bit DIBs with their AND masks the five below 48 pixels
alone took 16 KiB. Each PNG keeps whichever of its filterings deflates
smallest: one PNG filter for every row, or each row's filter chosen by the
smallest sum of bytes.

    python3 make_icon.py [OUT.ico] [--png-dir DIR]
"""
import math
import os
import struct
import sys
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 128, 256]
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


def paeth(left, up, up_left):
    estimate = left + up - up_left
    far_left, far_up, far_corner = abs(estimate - left), abs(estimate - up), abs(estimate - up_left)
    if far_left <= far_up and far_left <= far_corner:
        return left
    return up if far_up <= far_corner else up_left


def filtered(line, previous):
    """The row under each PNG filter (0 none .. 4 Paeth), RGBA bytes."""
    def at(data, i):
        return data[i] if i >= 0 else 0
    predictors = [
        lambda i: 0,
        lambda i: at(line, i - 4),
        lambda i: previous[i],
        lambda i: (at(line, i - 4) + previous[i]) // 2,
        lambda i: paeth(at(line, i - 4), previous[i], at(previous, i - 4)),
    ]
    return [bytes((line[i] - predict(i)) & 0xFF for i in range(len(line))) for predict in predictors]


def cost(data):
    return sum(v if v < 128 else 256 - v for v in data)


def png(rows):
    size = len(rows)
    lines = [bytes(c for pixel in row for c in pixel) for row in rows]
    previous_lines = [bytes(4 * size)] + lines[:-1]
    options = [filtered(line, previous) for line, previous in zip(lines, previous_lines)]
    def stream(pick):
        return b"".join(bytes((pick(row),)) + row[pick(row)] for row in options)
    candidates = [stream(lambda row, kind=kind: kind) for kind in range(5)]
    candidates.append(stream(lambda row: min(range(5), key=lambda k: cost(row[k]))))
    data = min((zlib.compress(raw, 9) for raw in candidates), key=len)
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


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
        images.append((size, png(rows)))
        if png_dir:
            with open(os.path.join(png_dir, "icon-%d.png" % size), "wb") as f:
                f.write(png(rows))
    with open(out, "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main(sys.argv[1:])
