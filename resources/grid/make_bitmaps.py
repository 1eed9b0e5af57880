#!/usr/bin/env python3
"""Draws the channel grid's bitmaps (cells, unit panel, indicators) as PNG
files beside this script. Only the standard library: run it again after a
change and commit the PNG files."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(data)


def canvas(w, h, colour):
    return [[colour for _ in range(w)] for _ in range(h)]


def fill(img, x0, y0, x1, y1, colour):
    for y in range(max(y0, 0), min(y1, len(img))):
        for x in range(max(x0, 0), min(x1, len(img[0]))):
            img[y][x] = colour


def bevel(img, x0, y0, x1, y1, light, dark):
    """A raised edge: light top and left, dark bottom and right (x1, y1 excluded)."""
    fill(img, x0, y0, x1, y0 + 1, light)
    fill(img, x0, y0, x0 + 1, y1, light)
    fill(img, x0, y1 - 1, x1, y1, dark)
    fill(img, x1 - 1, y0, x1, y1, dark)


GREY = (192, 192, 192)
WHITE = (255, 255, 255)
SHADOW = (128, 128, 128)
EDGE = (96, 96, 96)


def cell(face, window, indicator_slot):
    # 81 x 91: drawn 80 x 90, so the last column and row are spare.
    img = canvas(81, 91, GREY)
    fill(img, 1, 1, 79, 89, face)
    bevel(img, 0, 0, 80, 90, WHITE, EDGE)
    bevel(img, 1, 1, 79, 89, (250, 250, 250), SHADOW)
    if window:
        x0, y0, x1, y1, colour = window
        fill(img, x0, y0, x1, y1, colour)
        bevel(img, x0 - 1, y0 - 1, x1 + 1, y1 + 1, SHADOW, WHITE)
    if indicator_slot:
        fill(img, 8, 11, 13, 23, GREY)
        bevel(img, 7, 10, 14, 24, SHADOW, WHITE)
    return img


def indicator(top, bottom):
    img = canvas(5, 12, top)
    for y in range(12):
        t = y / 11.0
        colour = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
        fill(img, 0, y, 5, y + 1, colour)
    fill(img, 0, 0, 1, 12, tuple(min(255, c + 50) for c in top))
    fill(img, 4, 0, 5, 12, tuple(max(0, c - 60) for c in bottom))
    # a dark line between the segments of four rows
    for y in (3, 7):
        fill(img, 0, y, 5, y + 1, tuple(max(0, c - 90) for c in bottom))
    return img


def panel():
    img = canvas(81, 90, (212, 212, 212))
    bevel(img, 0, 0, 80, 90, WHITE, EDGE)
    bevel(img, 1, 1, 79, 89, (240, 240, 240), SHADOW)
    fill(img, 4, 12, 76, 84, (226, 226, 226))
    bevel(img, 3, 11, 77, 85, SHADOW, WHITE)
    return img


png("cell_active.png", cell((222, 232, 244), (17, 26, 67, 77, (250, 252, 255)), True))
png("cell_idle.png", cell((206, 206, 206), (5, 34, 75, 72, (228, 228, 228)), False))
png("unit_panel.png", panel())
png("indicator_discharge.png", indicator((255, 170, 60), (210, 60, 0)))
png("indicator_charge.png", indicator((120, 235, 120), (0, 150, 0)))
