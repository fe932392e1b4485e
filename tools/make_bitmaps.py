#!/usr/bin/env python3
"""Draws the module's two bitmaps: a blue plug on the left and an orange-red
socket on the right, joined by an orange bar, on a light grey background.

    python3 tools/make_bitmaps.py [OUTPUT_FOLDER]   (default: resources/)

Writes section_16.bmp (16x16, 53 colours) and section_24.bmp (24x24, 65
colours): 8 bits per pixel, uncompressed, bottom-up rows. The output is the
same on every run; the committed files are this script's output.
"""
import os
import struct
import sys

BACKGROUND = (192, 192, 192)
BLUE = (24, 72, 200)
ORANGE_RED = (236, 64, 16)
ORANGE = (248, 160, 24)
OUTLINE = (0, 0, 0)
SUBSAMPLES = 8

# Shapes in unit coordinates (x to the right, y downwards), drawn in order:
# (colour, left, top, right, bottom, corner radius).
SHAPES = [
    (ORANGE, 0.30, 0.43, 0.70, 0.57, 0.0),       # the bar joining them
    (BLUE, 0.04, 0.22, 0.34, 0.78, 0.10),        # plug body
    (BLUE, 0.30, 0.30, 0.46, 0.39, 0.0),         # upper prong
    (BLUE, 0.30, 0.61, 0.46, 0.70, 0.0),         # lower prong
    (ORANGE_RED, 0.62, 0.18, 0.96, 0.82, 0.12),  # socket
]


def palette(colours):
    """Background first, then blends of each shape colour over the
    background in equal steps, then black: `colours` entries in all."""
    levels = (colours - 2) // 3
    assert 2 + 3 * levels == colours
    entries = [BACKGROUND]
    for colour in (BLUE, ORANGE_RED, ORANGE):
        for step in range(1, levels + 1):
            t = step / levels
            entries.append(tuple(round(b + (c - b) * t) for b, c in zip(BACKGROUND, colour)))
    entries.append(OUTLINE)
    return entries


def inside(shape, x, y):
    _, left, top, right, bottom, radius = shape
    if not (left <= x <= right and top <= y <= bottom):
        return False
    # Distance from the nearest corner's centre, for rounded corners.
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel_colour(size, px, py):
    total = [0.0, 0.0, 0.0]
    for sy in range(SUBSAMPLES):
        for sx in range(SUBSAMPLES):
            x = (px + (sx + 0.5) / SUBSAMPLES) / size
            y = (py + (sy + 0.5) / SUBSAMPLES) / size
            colour = BACKGROUND
            for shape in SHAPES:
                if inside(shape, x, y):
                    colour = shape[0]
            for i in range(3):
                total[i] += colour[i]
    return tuple(t / SUBSAMPLES ** 2 for t in total)


def nearest(entries, colour):
    return min(range(len(entries)),
               key=lambda i: sum((a - b) ** 2 for a, b in zip(entries[i], colour)))


def bitmap(size, colours):
    entries = palette(colours)
    stride = (size + 3) // 4 * 4
    rows = []
    for py in reversed(range(size)):  # bottom-up
        row = bytes(nearest(entries, pixel_colour(size, px, py)) for px in range(size))
        rows.append(row + bytes(stride - size))
    pixels = b"".join(rows)
    colour_table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in entries)
    offset = 14 + 40 + len(colour_table)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 8, 0, len(pixels), 2835, 2835,
                       colours, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + colour_table + pixels


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    for name, size, colours in (("section_16.bmp", 16, 53), ("section_24.bmp", 24, 65)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bitmap(size, colours))


if __name__ == "__main__":
    main()
