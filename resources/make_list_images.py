#!/usr/bin/env python3
"""Draws the grouped list view's two state images as 16x16 bitmaps, 4 bits per pixel with a two-entry
palette and a white background: a red prohibition sign (image 0) and a dark-grey dot (image 1).
Run from this folder; the bitmaps are checked in beside it."""
import math
import struct

SIZE = 16


def write_bmp(path, ink, inked):
    palette = [(255, 255, 255), ink]  # index 0 white, 1 the ink, as RGB
    row_bytes = SIZE // 2  # 4 bits per pixel: 8 bytes, already a multiple of 4
    pixels = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up rows
        for x in range(0, SIZE, 2):
            hi = 1 if inked(x, y) else 0
            lo = 1 if inked(x + 1, y) else 0
            pixels.append(hi << 4 | lo)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + 40 + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 4, 0, len(pixels), 2835, 2835, 2, 2)
    assert len(pixels) == row_bytes * SIZE
    with open(path, "wb") as f:
        f.write(header + info + colours + pixels)


def distance(x, y):
    return math.hypot(x - 7.5, y - 7.5)


def prohibited(x, y):
    d = distance(x, y)
    ring = 5.6 <= d <= 7.9
    bar = d < 5.6 and abs(x + y - 15) <= 1.5  # from the upper right corner to the lower left one
    return ring or bar


def dot(x, y):
    return distance(x, y) <= 3.0


write_bmp("slv_prohibited.bmp", (255, 0, 0), prohibited)
write_bmp("slv_changed.bmp", (64, 64, 64), dot)
