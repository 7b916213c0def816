#!/usr/bin/env python3
"""Draws the product logo of the About box: a letter with a green check
mark on a round badge, smoothed by drawing each pixel from 4 x 4 samples.

The result is logo.bmp, a 123 x 73, 24-bit BMP (the size the About box
shows it at) on the light grey of a dialog's face, which is also its
bottom-left pixel, the colour the About box leaves transparent.

    python3 addin/resources/logo.py     # writes logo.bmp here

The written file is part of the source tree; the build does not run this.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

WIDTH, HEIGHT = 123, 73
SAMPLES = 4

BACKGROUND = (240, 240, 240)
PAPER = (255, 255, 255)
INK = (28, 62, 140)
SHADE = (215, 226, 245)
BADGE = (34, 150, 64)
BADGE_RIM = (20, 100, 40)
CHECK = (255, 255, 255)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def rounded_rect_inside(px, py, left, top, right, bottom, radius):
    cx = min(max(px, left + radius), right - radius)
    cy = min(max(py, top + radius), bottom - radius)
    return math.hypot(px - cx, py - cy) <= radius


# The letter, its flap and the badge.
ENVELOPE = (10, 12, 82, 62, 5)
FLAP = [(12, 15, 46, 42), (46, 42, 80, 15)]
FOLDS = [(12, 60, 36, 36), (80, 60, 56, 36)]
BADGE_CENTRE, BADGE_RADIUS = (94, 49), 21
TICK = [(84, 49), (91, 57), (105, 40)]


def colour_at(x, y):
    colour = BACKGROUND
    left, top, right, bottom, radius = ENVELOPE
    # A soft shadow below and to the right of the letter.
    if rounded_rect_inside(x - 3, y - 3, left, top, right, bottom, radius):
        colour = (200, 200, 200)
    if rounded_rect_inside(x, y, left, top, right, bottom, radius):
        colour = PAPER
        if y > top + (bottom - top) * 0.55:
            colour = SHADE
        if not rounded_rect_inside(x, y, left + 2, top + 2, right - 2, bottom - 2, radius - 2):
            colour = INK
        for ax, ay, bx, by in FLAP:
            if segment_distance(x, y, ax, ay, bx, by) <= 1.6:
                colour = INK
        for ax, ay, bx, by in FOLDS:
            if segment_distance(x, y, ax, ay, bx, by) <= 0.9:
                colour = INK
    cx, cy = BADGE_CENTRE
    d = math.hypot(x - cx, y - cy)
    if d <= BADGE_RADIUS:
        colour = BADGE_RIM if d > BADGE_RADIUS - 2 else BADGE
        for (ax, ay), (bx, by) in zip(TICK, TICK[1:]):
            if segment_distance(x, y, ax, ay, bx, by) <= 3.0:
                colour = CHECK
    return colour


def pixel(x, y):
    total = [0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            c = colour_at(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES)
            for i in range(3):
                total[i] += c[i]
    n = SAMPLES * SAMPLES
    return tuple(round(v / n) for v in total)


def write_bmp(path, rows):
    row_size = (WIDTH * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (row_size - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def main():
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    # The transparent colour is the bottom-left pixel's.
    assert rows[HEIGHT - 1][0] == BACKGROUND
    write_bmp(os.path.join(HERE, "logo.bmp"), rows)


if __name__ == "__main__":
    main()
