#!/usr/bin/env python3
"""Checks the module's committed bitmaps: their headers (size, 8 bits per
pixel, uncompressed, palette size), the picture's background and colours,
and that tools/make_bitmaps.py still makes exactly these files.

    check_bitmaps.py SOURCE_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

CASES = (("section_16.bmp", 16, 53), ("section_24.bmp", 24, 65))


def check(data, size, colours):
    problems = []
    magic, file_size, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    (header_size, width, height, planes, bits, compression, image_size, _, _, used,
     important) = struct.unpack_from("<IiiHHIIiiII", data, 14)
    stride = (size + 3) // 4 * 4
    expected = {
        "magic": (magic, b"BM"), "file size": (file_size, len(data)),
        "pixel offset": (offset, 14 + 40 + 4 * colours), "info header size": (header_size, 40),
        "width": (width, size), "height (bottom-up)": (height, size), "planes": (planes, 1),
        "bits per pixel": (bits, 8), "compression (BI_RGB)": (compression, 0),
        "image size": (image_size, stride * size), "colours used": (used, colours),
        "important colours": (important, 0), "length": (len(data), offset + stride * size),
    }
    for what, (got, want) in expected.items():
        if got != want:
            problems.append(f"{what}: {got!r}, expected {want!r}")
    if problems:
        return problems
    palette = [tuple(reversed(data[54 + 4 * i:54 + 4 * i + 3])) for i in range(colours)]

    def rgb(x, y):  # y from the top
        return palette[data[offset + (size - 1 - y) * stride + x]]

    middle = size // 2
    looks = {
        "top left corner is background": rgb(0, 0) == (192, 192, 192),
        "bottom right corner is background": rgb(size - 1, size - 1) == (192, 192, 192),
        "left shape is blue": (lambda r, g, b: b > 150 and r < 80)(*rgb(size // 6, middle)),
        "right shape is orange-red": (lambda r, g, b: r > 200 and g < 100 and b < 60)(
            *rgb(size - 1 - size // 6, middle)),
        "bar between them is orange": (lambda r, g, b: r > 200 and 120 < g < 200 and b < 80)(
            *rgb(middle, middle)),
    }
    problems += [what + ": no" for what, ok in looks.items() if not ok]
    return problems


def main():
    resources = os.path.join(sys.argv[1], "resources")
    failures = []
    with tempfile.TemporaryDirectory() as fresh:
        subprocess.run([sys.executable, os.path.join(sys.argv[1], "tools", "make_bitmaps.py"),
                        fresh], check=True)
        for name, size, colours in CASES:
            with open(os.path.join(resources, name), "rb") as f:
                data = f.read()
            failures += [f"{name}: {p}" for p in check(data, size, colours)]
            with open(os.path.join(fresh, name), "rb") as f:
                if f.read() != data:
                    failures.append(f"{name}: differs from what tools/make_bitmaps.py makes")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
