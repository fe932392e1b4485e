#!/usr/bin/env python3
"""make_example.py - write the bundled example toolpath examples/bracket.TQX,
or a realistic large input of a chosen size.

Usage:
    make_example.py [OUT.TQX]      (default: examples/bracket.TQX beside tools/)
    make_example.py --size MB [--seed N] OUT.TQX

With --size it writes a job of MB megabytes (1 MB = 1,000,000 bytes; a
fraction such as 0.5 is fine) for the benchmarks and the big-input tests:
one header, then brackets one after another, each on a fixture of its own
and each one of a few designs drawn from the seed (default 1), which differ
in tool numbers, feeds, raster step and whether the part is chamfered. The
last bracket is cut at a record boundary so the size lands within one record
of the target, an open drill cycle is closed with an 80 record, and a 1003
record ends the job. The same size and seed give the same bytes. Designs are
rendered once and only placed for each bracket, so a gigabyte takes under
a minute.

The example is the top-side operation of a milled aluminium bracket,
120 x 80 mm, zero at the lower left corner of the top face, units mm:

    T1  face mill D50         facing in two passes (linear moves, code 1)
    T2  end mill D10          outer contour with rounded corners and a
                              rounded pocket, in step-downs (arcs, codes 2/3)
    T3  ball end mill D6      3D finishing of a dome in the pocket floor
                              (a raster of short linear moves)
    T4  spot drill D10        16 holes, plain drill cycle (81, 100, 80)
    T5  drill D6.8            the same holes, peck drill cycle
    T6  chamfer mill D12      5-axis chamfer along the top edge (multi-axis
                              moves, code 11: X Y Z, tool axis I J K, feed),
                              ended by a 1011 text record

Record layouts (two lines each, CRLF):
    1050/1011/1012/1016 text, 1013 "0 0 0 0 1 0 0 0"
    1001  20 numbers: tool, tool, 0, 0, 0, speed, 0, 0, feed, 0,
          X, Y, clearance Z, home X, home Y, home Z, 0, 0, 0, 0
    0     "0 X Y Z -1 0"            1  "0 X Y Z F 0"
    2/3   "0 0 X Y I J Z F"         (I, J: centre offset from the start)
    81    "type X Y Z R Q P F 0 0 0 0"   100 "0 X Y Z"   80 ""
    11    "X Y Z I J K F"
    1003  "0. 0. 50."               (end of program, home position)

The output depends on nothing but this script: running it again gives the
same bytes. Standard library only.
"""

import argparse
import math
import os
import random
import sys

CRLF = "\r\n"
HOME = (0.0, 0.0, 50.0)
CLEARANCE = 5.0
PLATE_X, PLATE_Y, PLATE_Z = 120.0, 80.0, 12.0
CORNER_R = 8.0
POCKET = (30.0, 20.0, 90.0, 60.0)   # x0, y0, x1, y1
POCKET_R = 10.0
POCKET_DEPTH = 6.0
HOLES = [(x, y) for y in (8.0, 72.0) for x in (8.0, 24.0, 96.0, 112.0)] + \
        [(x, y) for x in (8.0, 112.0) for y in (24.0, 40.0, 56.0)] + \
        [(60.0, 8.0), (60.0, 72.0)]


def fmt(v):
    """Up to 4 decimals, no trailing zeros, no '-0'."""
    s = ("%.4f" % v).rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


class Program:
    """Records of a program. Positions are the part's own; the output is
    moved by (dx, dy) on its fixture, feeds are scaled by feed_scale and tool
    numbers start after tool_base (the bundled example: all neutral)."""

    def __init__(self, dx=0.0, dy=0.0, feed_scale=1.0, tool_base=0, raster_step=0.4):
        self.lines = []
        self.x, self.y, self.z = 0.0, 0.0, HOME[2]
        self.dx, self.dy = dx, dy
        self.feed_scale = feed_scale
        self.tool_base = tool_base
        self.raster_step = raster_step

    def fx(self, x):
        return fmt(x + self.dx)

    def fy(self, y):
        return fmt(y + self.dy)

    def ff(self, f):
        return fmt(f * self.feed_scale)

    def rec(self, code, params):
        self.lines.append("%d%s%s%s" % (code, CRLF, params, CRLF))

    def text(self, code, text):
        self.rec(code, text)

    def tool(self, number, speed, feed):
        nums = [0.0] * 20
        nums[0] = nums[1] = self.tool_base + number
        nums[5] = speed
        nums[8] = feed * self.feed_scale
        nums[12] = CLEARANCE
        nums[13], nums[14], nums[15] = HOME
        fields = [fmt(v) for v in nums]
        fields[10], fields[11] = self.fx(self.x), self.fy(self.y)
        self.rec(1001, " ".join(fields))

    def rapid(self, x=None, y=None, z=None):
        self.x = self.x if x is None else x
        self.y = self.y if y is None else y
        self.z = self.z if z is None else z
        self.rec(0, "0 %s %s %s -1 0" % (self.fx(self.x), self.fy(self.y), fmt(self.z)))

    def line(self, x=None, y=None, z=None, f=1000.0):
        self.x = self.x if x is None else x
        self.y = self.y if y is None else y
        self.z = self.z if z is None else z
        self.rec(1, "0 %s %s %s %s 0" % (self.fx(self.x), self.fy(self.y), fmt(self.z), self.ff(f)))

    def arc(self, ccw, x, y, cx, cy, f):
        """Arc in the XY plane to (x, y) around the centre (cx, cy)."""
        i, j = cx - self.x, cy - self.y
        self.x, self.y = x, y
        self.rec(3 if ccw else 2, "0 0 %s %s %s %s %s %s" % (
            self.fx(x), self.fy(y), fmt(i), fmt(j), fmt(self.z), self.ff(f)))

    def retract(self):
        self.rapid(z=CLEARANCE)

    def multi_axis(self, x, y, z, i, j, k, f):
        self.x, self.y, self.z = x, y, z
        self.rec(11, " ".join([self.fx(x), self.fy(y)] + [fmt(v) for v in (z, i, j, k)] +
                              [self.ff(f)]))


def rounded_rectangle(p, x0, y0, x1, y1, r, f, ccw):
    """One closed loop of a rectangle with corner radius r, starting and
    ending at the middle of the lower edge."""
    mid = (x0 + x1) / 2.0
    if r <= 0.0:
        corners = [(x1, y0), (x1, y1), (x0, y1), (x0, y0)] if ccw else \
                  [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
        for cx, cy in corners:
            p.line(cx, cy, f=f)
        p.line(mid, y0, f=f)
        return
    if ccw:
        p.line(x1 - r, y0, f=f)
        p.arc(True, x1, y0 + r, x1 - r, y0 + r, f)
        p.line(x1, y1 - r, f=f)
        p.arc(True, x1 - r, y1, x1 - r, y1 - r, f)
        p.line(x0 + r, y1, f=f)
        p.arc(True, x0, y1 - r, x0 + r, y1 - r, f)
        p.line(x0, y0 + r, f=f)
        p.arc(True, x0 + r, y0, x0 + r, y0 + r, f)
    else:
        p.line(x0 + r, y0, f=f)
        p.arc(False, x0, y0 + r, x0 + r, y0 + r, f)
        p.line(x0, y1 - r, f=f)
        p.arc(False, x0 + r, y1, x0 + r, y1 - r, f)
        p.line(x1 - r, y1, f=f)
        p.arc(False, x1, y1 - r, x1 - r, y1 - r, f)
        p.line(x1, y0 + r, f=f)
        p.arc(False, x1 - r, y0, x1 - r, y0 + r, f)
    p.line(mid, y0, f=f)


def facing(p):
    p.tool(1, 3000, 800)
    for depth in (-0.5, -1.0):
        y = -15.0
        p.rapid(-30.0, y)
        p.rapid(z=depth + 2.0)
        p.line(z=depth, f=300)
        forward = True
        while y <= PLATE_Y + 15.0:
            p.line(PLATE_X + 30.0 if forward else -30.0, y, f=800)
            y += 35.0
            if y <= PLATE_Y + 15.0:
                p.line(y=y, f=800)
            forward = not forward
        p.retract()


def contour_and_pocket(p):
    p.tool(2, 8000, 1200)
    tool_r = 5.0
    # Outer contour, climb milling (clockwise), 1 mm step-downs through the plate.
    x0, y0 = -tool_r, -tool_r
    x1, y1 = PLATE_X + tool_r, PLATE_Y + tool_r
    mid = PLATE_X / 2.0
    p.rapid(mid, y0 - 10.0)
    p.rapid(z=0.5)
    for step in range(1, 14):
        depth = -1.0 - step
        p.line(z=depth, f=400)
        # Lead-in on a quarter arc to the contour, lead-out the same way.
        p.line(mid + 10.0, y0 - 10.0, f=1200)
        p.arc(False, mid, y0, mid + 10.0, y0, 1200)
        rounded_rectangle(p, x0, y0, x1, y1, CORNER_R + tool_r, 1200, False)
        p.arc(False, mid - 10.0, y0 - 10.0, mid - 10.0, y0, 1200)
        p.line(mid, y0 - 10.0, f=1200)
    p.retract()
    # Pocket: concentric rounded loops from the middle out (counter-clockwise),
    # in 1.5 mm levels.
    px0, py0, px1, py1 = POCKET
    cx, cy = (px0 + px1) / 2.0, (py0 + py1) / 2.0
    half_w, half_h = (px1 - px0) / 2.0 - tool_r, (py1 - py0) / 2.0 - tool_r
    p.rapid(cx, cy)
    p.rapid(z=1.0)
    levels = int(POCKET_DEPTH / 1.5)
    for level in range(1, levels + 1):
        depth = -1.0 - 1.5 * level
        # Helical entry: four arcs down to the level.
        start_z = p.z
        p.line(cx + 2.0, cy, f=600)
        for quarter in range(4):
            a = math.pi / 2.0 * (quarter + 1)
            p.z = start_z + (depth - start_z) * (quarter + 1) / 4.0
            p.arc(True, cx + 2.0 * math.cos(a), cy + 2.0 * math.sin(a), cx, cy, 600)
        offset = 2.0
        while offset < half_h:
            r = max(0.0, POCKET_R - tool_r - (half_h - offset))
            p.line(cx, cy - offset, f=1000)
            rounded_rectangle(p, cx - half_w + (half_h - offset), cy - offset,
                              cx + half_w - (half_h - offset), cy + offset, r, 1000, True)
            offset += 3.0
        p.line(cx, cy - half_h, f=1000)
        rounded_rectangle(p, cx - half_w, cy - half_h, cx + half_w, cy + half_h,
                          POCKET_R - tool_r, 1000, True)
        p.line(cx, cy, f=1000)
    p.retract()


def dome_height(x, y):
    """Pocket floor with a low dome in its middle."""
    cx, cy = 60.0, 40.0
    r = math.hypot(x - cx, y - cy)
    floor = -1.0 - POCKET_DEPTH
    if r >= 16.0:
        return floor
    return floor + 4.0 * math.cos(r / 16.0 * math.pi / 2.0) ** 2


def dome_finishing(p):
    p.tool(3, 12000, 1500)
    ball_r = 3.0
    px0, py0, px1, py1 = POCKET
    xs = [px0 + ball_r + 0.5 * i for i in range(int((px1 - px0 - 2 * ball_r) / 0.5) + 1)]
    y = py0 + ball_r
    p.rapid(xs[0], y)
    p.rapid(z=dome_height(xs[0], y) + 2.0)
    forward = True
    while y <= py1 - ball_r + 1e-9:
        row = xs if forward else list(reversed(xs))
        for x in row:
            p.line(x, y, dome_height(x, y), f=1500)
        y += p.raster_step
        forward = not forward
    p.retract()


def drilling(p, number, speed, feed, kind, depth, peck):
    p.tool(number, speed, feed)
    first = HOLES[0]
    p.rapid(first[0], first[1])
    p.rapid(z=CLEARANCE)
    p.x, p.y, p.z = first[0], first[1], depth
    p.rec(81, "%d %s %s %s %s %s 0 %s 0 0 0 0" % (
        kind, p.fx(first[0]), p.fy(first[1]), fmt(depth), fmt(1.0), fmt(peck), p.ff(feed)))
    for x, y in HOLES[1:]:
        p.x, p.y = x, y
        p.rec(100, "0 %s %s %s" % (p.fx(x), p.fy(y), fmt(depth)))
    p.rec(80, "")
    p.rapid(z=CLEARANCE)


def chamfer(p):
    """5-axis chamfer along the top edge: the tool axis leans 45 degrees
    out of the part, so the cone of the chamfer mill cuts the edge."""
    p.tool(6, 10000, 900)
    lean = math.sqrt(0.5)
    points = []
    r = CORNER_R
    # Walk the rounded outline in small steps, with the outward normal.
    segments = [
        ((r, 0.0), (PLATE_X - r, 0.0), None),
        ((PLATE_X - r, r), None, (-math.pi / 2.0, 0.0)),
        ((PLATE_X, r), (PLATE_X, PLATE_Y - r), None),
        ((PLATE_X - r, PLATE_Y - r), None, (0.0, math.pi / 2.0)),
        ((PLATE_X - r, PLATE_Y), (r, PLATE_Y), None),
        ((r, PLATE_Y - r), None, (math.pi / 2.0, math.pi)),
        ((0.0, PLATE_Y - r), (0.0, r), None),
        ((r, r), None, (math.pi, 1.5 * math.pi)),
    ]
    for start, end, angles in segments:
        if angles is None:
            (xa, ya), (xb, yb) = start, end
            length = math.hypot(xb - xa, yb - ya)
            nx, ny = (yb - ya) / length, -(xb - xa) / length
            steps = int(length / 2.0)
            for s in range(steps):
                t = s / steps
                points.append((xa + (xb - xa) * t, ya + (yb - ya) * t, nx, ny))
        else:
            (ccx, ccy), (a0, a1) = start, angles
            steps = 12
            for s in range(steps):
                a = a0 + (a1 - a0) * s / steps
                points.append((ccx + r * math.cos(a), ccy + r * math.sin(a),
                               math.cos(a), math.sin(a)))
    points.append(points[0])
    x, y, nx, ny = points[0]
    p.rapid(x + nx * 10.0, y + ny * 10.0)
    p.rapid(z=CLEARANCE)
    # Two passes, the second 0.5 mm deeper; approach and leave along the axis.
    for depth in (-0.5, -1.0):
        x, y, nx, ny = points[0]
        p.multi_axis(x + nx * 10.0, y + ny * 10.0, 10.0, nx * lean, ny * lean, lean, 2000)
        for x, y, nx, ny in points:
            p.multi_axis(x + nx * 1.0, y + ny * 1.0, depth, nx * lean, ny * lean, lean, 900)
        p.multi_axis(x + nx * 10.0, y + ny * 10.0, 10.0, nx * lean, ny * lean, lean, 2000)
    p.text(1011, "BRACKET 120X80 - OP10 TOP SIDE - 3-AXIS AGAIN")
    p.rapid(z=CLEARANCE + 20.0)


def header(p, name):
    p.text(1050, name)
    p.text(1011, "BRACKET 120X80 - OP10 TOP SIDE")
    p.text(1012, "aluminium plate 125 x 85 x 14, zero at the lower left corner of the top face")
    p.text(1013, "0 0 0 0 1 0 0 0")
    p.text(1016, "units mm, absolute coordinates")


def operations(p, chamfered=True):
    facing(p)
    contour_and_pocket(p)
    dome_finishing(p)
    drilling(p, 4, 6000, 300, 0, -2.5, 0.0)
    drilling(p, 5, 4500, 250, 2, -16.0, 2.0)
    if chamfered:
        chamfer(p)


def bracket():
    p = Program()
    header(p, "bracket.TQX")
    operations(p)
    p.rec(1003, "0. 0. 50.")
    return "".join(p.lines)


# A job: brackets one after another on a table of fixtures, each at a place
# of its own (50 a row, 200 by 150 mm apart, from 100 mm in), each one of a
# few designs drawn from the seed.
JOB_DESIGNS = 8
JOB_COLUMNS = 50
JOB_PITCH = (200.0, 150.0)
JOB_MARGIN = 100.0
UNITS = 10000                      # coordinates are written to 1/10000 mm
FRACTIONS = [""] + [("." + "%04d" % r).rstrip("0") for r in range(1, UNITS)]


class Template(Program):
    """A program whose X and Y texts are left open: each is a NUL in the
    text and its value in `coords` (in 1/UNITS mm, X or Y), so a bracket is
    placed anywhere without rendering it again."""

    def __init__(self, **kw):
        super().__init__(**kw)
        self.coords = []

    def fx(self, x):
        self.coords.append((0, round(x * UNITS)))
        return "\0"

    def fy(self, y):
        self.coords.append((1, round(y * UNITS)))
        return "\0"


def job_design(rng):
    """The text chunks and open coordinates of one bracket design."""
    p = Template(feed_scale=rng.choice((0.8, 0.9, 1.0, 1.1, 1.25)),
                 tool_base=10 * rng.randrange(0, 90),
                 raster_step=rng.choice((0.3, 0.4, 0.5, 0.6)))
    operations(p, chamfered=rng.random() < 0.75)
    chunks = "".join(p.lines).split("\0")
    return chunks, p.coords


def placed(design, number):
    """The bytes of bracket `number` of the job, made from `design`."""
    chunks, coords = design
    row, column = divmod(number, JOB_COLUMNS)
    shift = (round((JOB_MARGIN + JOB_PITCH[0] * column) * UNITS),
             round((JOB_MARGIN + JOB_PITCH[1] * row) * UNITS))
    out = [chunks[0]]
    for (axis, value), chunk in zip(coords, chunks[1:]):
        whole, fraction = divmod(value + shift[axis], UNITS)
        out.append(str(whole))
        out.append(FRACTIONS[fraction])
        out.append(chunk)
    return "".join(out).encode("ascii")


def write_job(out, size_mb, seed):
    """Writes a job of about `size_mb` megabytes to `out`, from `seed`."""
    target = int(size_mb * 1_000_000)
    rng = random.Random(seed)
    designs = [job_design(rng) for _ in range(JOB_DESIGNS)]
    start = Program()
    header(start, "job.TQX")
    end = ("1003" + CRLF + "0. 0. 50." + CRLF).encode("ascii")
    written = 0
    with open(out, "wb", buffering=1 << 20) as f:
        for line in start.lines:
            f.write(line.encode("ascii"))
            written += len(line)
        number = 0
        while True:
            bracket_bytes = placed(designs[rng.randrange(JOB_DESIGNS)], number)
            number += 1
            if written + len(bracket_bytes) + len(end) > target:
                break
            f.write(bracket_bytes)
            written += len(bracket_bytes)
        # The last bracket, cut at a record boundary; a drill cycle left
        # open is closed.
        lines = bracket_bytes.split(b"\r\n")
        in_cycle = False
        for i in range(0, len(lines) - 1, 2):
            record = lines[i] + b"\r\n" + lines[i + 1] + b"\r\n"
            if written + len(record) + len(end) > target:
                break
            f.write(record)
            written += len(record)
            if lines[i] == b"81":
                in_cycle = True
            elif lines[i] == b"80":
                in_cycle = False
        if in_cycle:
            f.write(("80" + CRLF + CRLF).encode("ascii"))
        f.write(end)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Writes the bundled example, or with --size "
                                     "a realistic large input.")
    parser.add_argument("out", nargs="?", metavar="OUT.TQX",
                        help="the file to write (default: examples/bracket.TQX)")
    parser.add_argument("--size", type=float, metavar="MB",
                        help="write a job of MB megabytes (1 MB = 1,000,000 bytes)")
    parser.add_argument("--seed", type=int, default=1, metavar="N",
                        help="the seed the job's brackets are drawn from (default 1)")
    args = parser.parse_args(argv[1:])
    if args.size is None:
        out = args.out or os.path.join(here, "..", "examples", "bracket.TQX")
        with open(out, "wb") as f:
            f.write(bracket().encode("ascii"))
        return 0
    if not args.out:
        parser.error("--size needs OUT.TQX")
    if not (args.size > 0):
        parser.error("--size must be above 0")
    write_job(args.out, args.size, args.seed)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
