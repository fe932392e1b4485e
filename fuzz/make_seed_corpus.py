#!/usr/bin/env python3
"""Builds the seed corpus of the split or the modes fuzz target in OUT_DIR.

Usage: make_seed_corpus.py [--target split|modes] OUT_DIR [SHARED_DIR]

Each seed of the split target is two bytes (piece size, tolerance: see
split_fuzzer.cpp) and then a toolpath file: the small inputs of the golden
tests and of the shared corpus, read where they are (nothing is copied into
the repository), plus a few hand-made files for the edges of the line
reader.

Each seed of the modes target (see modes_fuzzer.cpp) is those two bytes,
the modes, the names and the host's reading, the lines they need, and a
toolpath file: the split target's files, the first records of each larger
program of the shared corpus, and small programs made with the example
generator (tools/make_example.py): tool changes, drill cycles and
multi-axis moves; holes drilled by plunges between rapids at the safe
height.
"""
import argparse
import hashlib
import pathlib
import struct
import sys

MAX_SEED = 32 * 1024  # larger files only slow the fuzzer down
# The modes target is fuzzed with inputs up to 4 KB (tools/fuzz.sh): a larger
# program gives its first records up to this size.
MODES_EXCERPT = 3500

HAND_MADE = [
    b"",
    b"1001\r\n0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\r\n1\r\n0 1 2 3 4 0\r\n",
    b"1\r\n0 1 2 3\n1\n0 4 5 6",                 # LF only, no final line end
    b"1\r0 1 2 3\r1\r0 4 5 6\r",                  # CR only
    b"1\r\n0 1\x002 3\r\n1\r\n0 4 5 6\r\n1",      # NUL byte, dangling code line
    b"81\r\n0 1 2 3 4 5 6 7 8 9 10 11\r\n1\r\n0 5 5 5\r\n80\r\n\r\n",
    b"11\r\n1 2 3 0 0 0 100\r\n1011\r\ntext\r\n1\r\n0 9 9 9 1 2\r\n",
    b"1003\r\n1 2 3\r\n1\r\n0 1e38 2 3 4\r\n1\r\n0 7 8 9\r\n",
    b"1050\r\na\r\n1011\r\nb\r\n1012\r\nc\r\n1013\r\n0 0 0 0 2.6\r\n1014\r\nd\r\n1016\r\ne\r\n",
]


def sources(root, shared):
    golden = root / "tests" / "golden"
    if golden.is_dir():
        yield from sorted(p for p in golden.rglob("*") if p.is_file() and p.suffix.upper() == ".TQX")
    corpus = shared / "corpus" / "tqx"
    if corpus.is_dir():
        yield from sorted(p for p in corpus.glob("*.TQX") if p.is_file())


def excerpt(data, size):
    """The records of `data` that fit in `size` bytes, from the first."""
    lines = data.split(b"\n")
    out = []
    used = 0
    for i in range(0, len(lines) - 1, 2):
        record = lines[i] + b"\n" + lines[i + 1] + b"\n"
        if used + len(record) > size:
            break
        out.append(record)
        used += len(record)
    return b"".join(out)


def generated(root):
    """Small programs made with the example generator."""
    sys.path.insert(0, str(root / "tools"))
    import make_example as ex

    # Tool changes, a plain and a peck drill cycle, a multi-axis stretch.
    p = ex.Program()
    ex.header(p, "modes.TQX")
    p.tool(1, 3000, 800)
    p.rapid(-10.0, -10.0)
    p.rapid(z=1.0)
    p.line(z=-0.5, f=300)
    for x, y in ((50.0, -10.0), (50.0, 30.0), (-10.0, 30.0), (-10.0, -10.0)):
        p.line(x, y, f=800)
    p.retract()
    ex.drilling(p, 4, 6000, 300, 0, -2.5, 0.0)
    ex.drilling(p, 5, 4500, 250, 2, -16.0, 2.0)
    p.tool(6, 10000, 900)
    p.rapid(130.0, 40.0)
    p.rapid(z=ex.CLEARANCE)
    for step in range(6):
        p.multi_axis(130.0 - step, 40.0 + step, -0.5, 0.7071, 0.0, 0.7071, 900)
    p.text(1011, "3-AXIS AGAIN")
    p.rapid(z=ex.CLEARANCE + 20.0)
    p.rec(1003, "0. 0. 50.")
    yield "".join(p.lines).encode("ascii")

    # Holes drilled by plunges: a rapid over the hole at the safe height, a
    # feed down along Z and back up; a tool change between the holes.
    p = ex.Program()
    ex.header(p, "plunges.TQX")
    for number, holes in ((1, ex.HOLES[:8]), (2, ex.HOLES[8:])):
        p.tool(number, 20000, 200)
        p.rapid(z=ex.CLEARANCE)
        for x, y in holes:
            p.rapid(x, y)
            p.line(z=-1.8, f=200)
            p.line(z=ex.CLEARANCE, f=200)
        p.rapid(z=ex.CLEARANCE + 10.0)
    p.rec(1003, "0. 0. 50.")
    yield "".join(p.lines).encode("ascii")


def line_count(body):
    return body.count(b"\n") + (0 if body.endswith(b"\n") else 1)


def line(number):
    """A line number as the modes target reads it: two bytes, plus 1."""
    return struct.pack("<H", max(number, 1) - 1)


def modes_prefixes(body):
    """The modes seeds' first bytes for `body`: each mode and option alone
    and some together, at lines of the body's own."""
    lines = max(line_count(body), 1)
    middle, third, two_thirds = lines // 2 + 1, lines // 3 + 1, 2 * lines // 3 + 1
    # The fifth byte, the host's reading: 0 line by line, 1 in batches, 2 line
    # by line and 3 in batches with the read-ahead pipeline; 4 more: the
    # pieces compared with those read line by line.
    return [
        b"\x00\x00\x01\x00\x00",                                     # by tool
        b"\x00\x00\x01\x00\x05",                                     # by tool, in batches, compared
        b"\x00\x00\x08\x03\x01" + line(middle),                      # restart, 3 digits
        b"\x00\x30\x08\x00\x03" + line(middle),                      # restart, Escape
        b"\x10\x00\x20\x12\x02" + line(third) + line(two_thirds),    # two cut lines, "-" and 2 digits
        b"\x00\x00\x02\x00\x01",                                     # cuts after rapids
        b"\x00\x00\x04\x00\x03",                                     # whole drill cycles
        b"\x00\x01\x07\x20\x07",                                     # all three, "_", compared
        # Version 1, the fields of version 2 set (and not sent), then a
        # refused call; a restart and a cut line.
        b"\x00\x00\xdf\x75\x00" + line(middle) + line(third) + b"\x06",
    ]


def main():
    parser = argparse.ArgumentParser(description="Builds the seed corpus of a fuzz target.")
    parser.add_argument("--target", choices=("split", "modes"), default="split")
    parser.add_argument("out", metavar="OUT_DIR")
    parser.add_argument("shared", metavar="SHARED_DIR", nargs="?")
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    root = pathlib.Path(__file__).resolve().parent.parent
    shared = pathlib.Path(args.shared) if args.shared else root.parent / "shared"
    out.mkdir(parents=True, exist_ok=True)
    bodies = list(HAND_MADE)
    for path in sources(root, shared):
        data = path.read_bytes()
        if len(data) <= MAX_SEED:
            bodies.append(data)
        if args.target == "modes" and len(data) > MODES_EXCERPT:
            bodies.append(excerpt(data, MODES_EXCERPT))
    if args.target == "modes":
        bodies.extend(generated(root))
    written = 0
    for body in bodies:
        if args.target == "split":
            # Smallest pieces with the default tolerance; a larger size with
            # zero tolerance; files limited to 2500 bytes; Escape at the 27th
            # record.
            prefixes = (b"\x00\x00", b"\x10\x01", b"\x80\x00", b"\x00\x30")
        else:
            prefixes = modes_prefixes(body)
        for prefix in prefixes:
            seed = prefix + body
            name = hashlib.sha1(seed).hexdigest()
            (out / name).write_bytes(seed)
            written += 1
    print(f"{written} seeds in {out}")


if __name__ == "__main__":
    main()
