#!/usr/bin/env python3
"""Draws the program's icons and writes them as .ico files (32-bit images with an AND mask).

    make_icons.py OUT_DIR

writes OUT_DIR/quillon.ico (48, 32 and 16 pixels: the window's large icon) and
OUT_DIR/quillon_small.ico (16, 20, 24 and 32 pixels: the small icon of the title bar and task bar).
The picture: a rounded dark-teal square holding a white ring with a tail (a "Q") crossed by a gold
quill. Drawn with 4x4 supersampling; the output is the same on every run.
"""
import math
import os
import struct
import sys

TEAL = (0x1F, 0x5F, 0x6B)
WHITE = (0xF4, 0xF4, 0xEE)
GOLD = (0xE8, 0xB3, 0x3A)
SAMPLES = 4


def rounded_square(x, y, radius):
    # Unit coordinates in [0, 1]; corner radius in the same units.
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ring(x, y):
    d = math.hypot(x - 0.47, y - 0.47)
    return 0.20 <= d <= 0.31


def tail(x, y):
    # A short thick stroke from the ring's lower right outwards.
    return distance_to_segment(x, y, (0.60, 0.60), (0.80, 0.80)) <= 0.055


def quill(x, y):
    # A slim leaf from the upper right to the lower left, widest a third of the way down.
    a, b = (0.86, 0.12), (0.22, 0.86)
    t = projection(x, y, a, b)
    if t < 0 or t > 1:
        return False
    width = 0.075 * math.sin(math.pi * min(1.0, t * 1.4)) if t < 0.72 else 0.012
    return distance_to_segment(x, y, a, b) <= width


def projection(x, y, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    return ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy)


def distance_to_segment(x, y, a, b):
    t = min(1.0, max(0.0, projection(x, y, a, b)))
    px, py = a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])
    return math.hypot(x - px, y - py)


def pixel(size, px, py):
    """Blended colour and coverage of one pixel (top-left origin)."""
    acc = [0.0, 0.0, 0.0]
    covered = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if not rounded_square(x, y, 0.2):
                continue
            covered += 1
            colour = TEAL
            if ring(x, y) or tail(x, y):
                colour = WHITE
            if quill(x, y):
                colour = GOLD
            for i in range(3):
                acc[i] += colour[i]
    if covered == 0:
        return (0, 0, 0, 0)
    r, g, b = (int(round(c / covered)) for c in acc)
    return (r, g, b, int(round(255 * covered / (SAMPLES * SAMPLES))))


def image_entry(size):
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for py in reversed(range(size)):  # bottom row first
        row = bytearray()
        mask = bytearray(mask_stride)
        for px in range(size):
            r, g, b, a = pixel(size, px, py)
            row += bytes((b, g, r, a))
            if a == 0:
                mask[px // 8] |= 0x80 >> (px % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"".join(mask_rows)


def write_ico(path, sizes):
    images = [image_entry(s) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(out)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icons.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_ico(os.path.join(out, "quillon.ico"), [48, 32, 16])
    write_ico(os.path.join(out, "quillon_small.ico"), [16, 20, 24, 32])


if __name__ == "__main__":
    main()
