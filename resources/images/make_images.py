#!/usr/bin/env python3
"""Draws the window's icons and bitmaps (the station's own artwork) as PNG
files beside this script. Standard library only: run it again after a change."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c if len(c) == 4 else c + (255,)

    def rect(self, x0, y0, x1, y1, c):  # filled, inclusive
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c); self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c); self.put(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def ring(self, cx, cy, r, c, width=1.0):
        for y in range(self.h):
            for x in range(self.w):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if r - width <= d <= r:
                    self.put(x, y, c)

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                if other.px[y][x][3]:
                    self.put(ox + x, oy + y, other.px[y][x])

    def save(self, name):
        raw = b''.join(b'\x00' + bytes(v for p in row for v in p) for row in self.px)
        def chunk(kind, data):
            return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
        png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(png)


DARK = (40, 40, 40)
GREY = (128, 128, 128)
LIGHT = (200, 200, 200)
WHITE = (255, 255, 255)
GREEN = (30, 160, 60)
RED = (200, 50, 40)
BLUE = (40, 90, 190)
YELLOW = (240, 200, 40)
ORANGE = (230, 130, 30)


def port(lit):
    """A serial connector: a trapezoid with pins; green pins when units answer."""
    c = Canvas(16, 16)
    body = (70, 110, 170) if lit else GREY
    for y in range(4, 12):
        inset = (y - 4) // 3
        c.rect(1 + inset, y, 14 - inset, y, body)
    c.frame(1, 4, 14, 4, DARK)
    pin = GREEN if lit else LIGHT
    for x in (3, 6, 9, 12):
        c.put(x, 6, pin); c.put(x + 1, 6, pin)
    for x in (4, 7, 10):
        c.put(x, 9, pin); c.put(x + 1, 9, pin)
    c.rect(6, 12, 9, 15, DARK)
    return c


def unit():
    """A tester unit: a box with eight channel lamps."""
    c = Canvas(16, 16)
    c.rect(1, 3, 14, 13, (220, 220, 210))
    c.frame(1, 3, 14, 13, DARK)
    c.rect(2, 4, 13, 5, BLUE)
    for i in range(4):
        c.rect(3 + 3 * i, 7, 4 + 3 * i, 8, GREEN)
        c.rect(3 + 3 * i, 10, 4 + 3 * i, 11, ORANGE if i % 2 else GREEN)
    return c


def tree_pane():
    """The device pane: a small tree."""
    c = Canvas(16, 16)
    c.rect(1, 1, 6, 5, BLUE)
    c.line(3, 6, 3, 13, DARK)
    c.line(3, 9, 8, 9, DARK)
    c.line(3, 13, 8, 13, DARK)
    c.rect(9, 7, 14, 11, GREEN)
    c.rect(9, 12, 14, 15, GREEN)
    return c


def grid_tab():
    c = Canvas(16, 16)
    c.rect(1, 2, 14, 13, WHITE)
    c.frame(1, 2, 14, 13, DARK)
    for x in (5, 10):
        c.line(x, 2, x, 13, GREY)
    c.line(1, 8, 14, 8, GREY)
    c.rect(2, 3, 4, 7, GREEN)
    c.rect(11, 9, 13, 12, ORANGE)
    return c


def list_tab():
    c = Canvas(16, 16)
    c.rect(1, 2, 14, 13, WHITE)
    c.frame(1, 2, 14, 13, DARK)
    c.rect(2, 3, 13, 4, BLUE)
    for y in (6, 8, 10, 12):
        c.line(3, y, 12, y, GREY)
    return c


def gear(size_h=15):
    c = Canvas(16, size_h)
    cy = size_h // 2
    c.disc(7.5, cy, 6.5, GREY)
    for dx, dy in ((0, -7), (0, 7), (-7, 0), (7, 0)):
        c.rect(int(7.5 + dx) - 1, cy + dy - 1, int(7.5 + dx) + 1, cy + dy + 1, GREY)
    c.disc(7.5, cy, 2.5, WHITE)
    c.ring(7.5, cy, 6.5, DARK)
    return c


def magnifier():
    c = Canvas(16, 15)
    c.disc(6, 6, 4.5, (210, 230, 250))
    c.ring(6, 6, 5.2, DARK, 1.6)
    for i in range(4):
        c.rect(9 + i, 9 + i, 10 + i, 10 + i, (120, 80, 30))
    return c


def globe():
    c = Canvas(16, 15)
    c.disc(7.5, 7, 6.8, (70, 140, 210))
    c.rect(3, 4, 6, 6, GREEN); c.rect(8, 8, 11, 11, GREEN); c.rect(9, 2, 11, 3, GREEN)
    c.ring(7.5, 7, 6.8, DARK)
    return c


def panes():
    c = Canvas(16, 15)
    c.rect(0, 1, 15, 13, WHITE)
    c.frame(0, 1, 15, 13, DARK)
    c.rect(1, 2, 14, 3, BLUE)
    c.rect(1, 4, 5, 12, (220, 220, 220))
    c.line(5, 4, 5, 12, GREY)
    return c


def help_icon():
    c = Canvas(16, 15)
    c.disc(7.5, 7, 6.8, (40, 110, 200))
    q = [(6, 3), (7, 3), (8, 3), (9, 3), (5, 4), (10, 4), (10, 5), (9, 6), (8, 7), (7, 8), (7, 9), (7, 11), (8, 11),
         (6, 4), (9, 4), (8, 6), (7, 7), (8, 8), (8, 9), (7, 12), (8, 12)]
    for x, y in q:
        c.put(x, y, WHITE)
    return c


def battery(w=32, h=32):
    c = Canvas(w, h)
    c.rect(8, 6, 23, 29, (230, 230, 220))
    c.frame(8, 6, 23, 29, DARK)
    c.rect(13, 3, 18, 5, DARK)
    c.rect(10, 17, 21, 27, GREEN)
    c.line(17, 8, 13, 16, YELLOW); c.line(13, 16, 18, 16, YELLOW); c.line(18, 16, 14, 24, YELLOW)
    return c


def main():
    port(False).save('line_empty.png')
    port(True).save('line_units.png')
    unit().save('unit.png')
    tree_pane().save('pane_devices.png')
    grid_tab().save('tab_grid.png')
    list_tab().save('tab_list.png')
    # The toolbar: one 16 x 15 image per button, in button order.
    strip = Canvas(16 * 5, 15)
    for i, image in enumerate((gear(), magnifier(), globe(), panes(), help_icon())):
        strip.blit(image, 16 * i, 0)
    strip.save('toolbar.png')
    battery().save('station.png')


if __name__ == '__main__':
    main()
