#!/usr/bin/env python3
"""Draws the plugins page's four pictures as 48x48 bitmaps, 8 bits per pixel with a grey palette,
black ink on white (the page takes white as transparent and inverts the ink on the dark theme):
a screen (video), a controller (input), a loudspeaker (audio) and a chip (RSP). Edges are smoothed by
sampling each pixel 4x4 times. Run from this folder; the bitmaps are checked in beside it."""
import math
import struct

SIZE = 48
SUB = 4


def write_bmp(path, coverage):
    palette = b"".join(struct.pack("<BBBB", v, v, v, 0) for v in range(256))
    pixels = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up rows; 48 bytes a row, already a multiple of 4
        for x in range(SIZE):
            hits = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    hits += coverage(x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB)
            pixels.append(255 - round(255 * hits / (SUB * SUB)))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, len(pixels), 2835, 2835, 256, 256)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


def box(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def frame(x, y, x0, y0, x1, y1, w):
    return box(x, y, x0, y0, x1, y1) and not box(x, y, x0 + w, y0 + w, x1 - w, y1 - w)


def screen(x, y):
    return (frame(x, y, 4, 7, 44, 35, 3.5) or box(x, y, 21, 35, 27, 40) or box(x, y, 13, 40, 35, 43.5))


def controller(x, y):
    body = (box(x, y, 12, 14, 36, 34) or math.hypot(x - 12, y - 24) <= 10 or math.hypot(x - 36, y - 24) <= 10)
    cross = box(x, y, 7, 22, 17, 26) or box(x, y, 10, 19, 14, 29)
    buttons = math.hypot(x - 33, y - 21) <= 2.4 or math.hypot(x - 38, y - 26) <= 2.4
    return body and not cross and not buttons


def speaker(x, y):
    cone = box(x, y, 5, 18, 13, 30) or (13 <= x <= 23 and abs(y - 24) <= 6 + (x - 13) * 1.1)
    d = math.hypot(x - 20, y - 24)
    waves = x > 27 and abs(math.atan2(y - 24, x - 20)) < 0.8 and (11 <= d <= 14 or 18 <= d <= 21)
    return cone or waves


def chip(x, y):
    body = frame(x, y, 11, 11, 37, 37, 3.5) or box(x, y, 19, 19, 29, 29)
    pins = False
    for i in range(4):
        c = 15.5 + i * 5.7
        pins |= box(x, y, c - 1.3, 4, c + 1.3, 11) or box(x, y, c - 1.3, 37, c + 1.3, 44)
        pins |= box(x, y, 4, c - 1.3, 11, c + 1.3) or box(x, y, 37, c - 1.3, 44, c + 1.3)
    return body or pins


if __name__ == "__main__":
    write_bmp("plugin_video.bmp", screen)
    write_bmp("plugin_input.bmp", controller)
    write_bmp("plugin_audio.bmp", speaker)
    write_bmp("plugin_rsp.bmp", chip)
