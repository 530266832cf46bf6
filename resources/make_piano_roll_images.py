#!/usr/bin/env python3
"""Draws the piano roll's two row images as 16x16 bitmaps, 4 bits per pixel with a two-entry palette
and a white background (the list masks white out): a green triangle pointing right (the current
sample, bitmap 10181) and an orange disc (a seek savestate, bitmap 10182).
Run from this folder; the bitmaps are checked in beside it."""
import math
import struct

SIZE = 16


def write_bmp(path, ink, inked):
    palette = [(255, 255, 255), ink]  # index 0 white, 1 the ink, as RGB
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
    with open(path, "wb") as f:
        f.write(header + info + colours + pixels)


def triangle(x, y):
    # Tip at the right middle, base on the left from row 2 to row 13.
    if x < 4 or x > 12:
        return False
    half = (12 - x) * 6.0 / 8.0
    return abs(y - 7.5) <= half + 0.01


def disc(x, y):
    return math.hypot(x - 7.5, y - 7.5) <= 5.0


write_bmp("piano_roll_current.bmp", (0, 185, 0), triangle)
write_bmp("piano_roll_savestate.bmp", (255, 119, 73), disc)
