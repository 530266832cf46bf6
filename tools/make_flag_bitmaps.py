#!/usr/bin/env python3
"""Draws the ROM browser's eleven 16x16 country flag pictures (bitmaps 10170-10180) as 24-bit BMPs.

The pictures are simple geometric drawings of our own. Pure white is the list's transparent colour,
so the rows around each flag are pure white and a flag's own white is drawn slightly off-white.
Usage: make_flag_bitmaps.py OUTPUT_FOLDER
"""
import math
import struct
import sys
from pathlib import Path

W, H = 16, 16
TOP, BOTTOM = 2, 13  # the flag's rows, inclusive; rows outside are transparent
CLEAR = (255, 255, 255)
WHITE = (244, 244, 244)
FRAME = (64, 64, 64)


def blank():
    return [[CLEAR] * W for _ in range(H)]


def flag(paint):
    """A framed flag whose inside (x 1-14, y 0-9 within the frame) `paint(x, y)` colours."""
    px = blank()
    for y in range(TOP, BOTTOM + 1):
        for x in range(W):
            inner = 0 < x < W - 1 and TOP < y < BOTTOM
            px[y][x] = paint(x - 1, y - TOP - 1) if inner else FRAME
    return px


def stripes_h(*colours):
    def paint(x, y):
        return colours[min(len(colours) - 1, y * len(colours) // 10)]
    return paint


def stripes_v(*colours):
    def paint(x, y):
        return colours[min(len(colours) - 1, x * len(colours) // 14)]
    return paint


def germany(x, y):
    return stripes_h((20, 20, 20), (221, 0, 0), (255, 206, 0))(x, y)


def usa(x, y):
    if x < 6 and y < 5:
        return (60, 59, 110) if (x + y) % 2 else (200, 200, 220)
    return (178, 34, 52) if y % 2 == 0 else WHITE


def japan(x, y):
    return (188, 0, 45) if math.hypot(x - 6.5, y - 4.5) < 3.2 else WHITE


def europe(x, y):
    for k in range(8):
        a = k * math.pi / 4
        if round(6.5 + 3.6 * math.cos(a)) == x and round(4.5 + 3.6 * math.sin(a)) == y:
            return (255, 204, 0)
    return (0, 51, 153)


def australia(x, y):
    if x < 6 and y < 5:
        return (200, 16, 46) if x == 2 or y == 2 else (1, 33, 105)
    if (x, y) in {(10, 2), (12, 4), (9, 6), (11, 8), (7, 7)}:
        return WHITE
    return (1, 33, 105)


def italy(x, y):
    return stripes_v((0, 146, 70), WHITE, (206, 43, 55))(x, y)


def france(x, y):
    return stripes_v((0, 85, 164), WHITE, (239, 65, 53))(x, y)


def spain(x, y):
    return (255, 196, 0) if 2 < y < 7 else (170, 21, 27)


QUESTION = {(5, 1), (6, 1), (7, 1), (8, 1), (4, 2), (9, 2), (9, 3), (8, 4), (7, 5), (7, 6), (7, 8)}


def unknown(x, y):
    return (40, 40, 40) if (x, y) in QUESTION else (160, 160, 160)


def demo(x, y):
    return (96, 96, 96) if (x // 2 + y // 2) % 2 else (176, 176, 176)


def beta(x, y):
    return (60, 30, 0) if (x + y) % 4 == 0 else (255, 140, 0)


PICTURES = [  # bitmap 10170 + index
    ("germany", germany), ("usa", usa), ("japan", japan), ("europe", europe), ("australia", australia),
    ("italy", italy), ("france", france), ("spain", spain), ("unknown", unknown), ("demo", demo),
    ("beta", beta),
]


def bmp(px):
    row_bytes = W * 3  # 48: already a multiple of 4
    # Rows bottom-up, pixels left to right, each as blue, green, red.
    data = b"".join(bytes(c for rgb in px[y] for c in (rgb[2], rgb[1], rgb[0])) for y in range(H - 1, -1, -1))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    assert len(data) == row_bytes * H
    return header + info + data


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, paint in PICTURES:
        (out / f"flag_{name}.bmp").write_bytes(bmp(flag(paint)))


if __name__ == "__main__":
    main()
