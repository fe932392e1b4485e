#!/usr/bin/env python3
"""Builds the seed corpus of the split fuzz target in OUT_DIR.

Each seed is two bytes (piece size, tolerance: see split_fuzzer.cpp) and
then a toolpath file: the small inputs of the golden tests and of the shared
corpus, read where they are (nothing is copied into the repository), plus a
few hand-made files for the edges of the line reader.
"""
import hashlib
import pathlib
import sys

MAX_SEED = 32 * 1024  # larger files only slow the fuzzer down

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


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make_seed_corpus.py OUT_DIR [SHARED_DIR]")
    out = pathlib.Path(sys.argv[1])
    root = pathlib.Path(__file__).resolve().parent.parent
    shared = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else root.parent / "shared"
    out.mkdir(parents=True, exist_ok=True)
    bodies = list(HAND_MADE)
    for path in sources(root, shared):
        data = path.read_bytes()
        if len(data) <= MAX_SEED:
            bodies.append(data)
    written = 0
    for body in bodies:
        # Smallest pieces with the default tolerance; a larger size with zero
        # tolerance; files limited to 2500 bytes; Escape at the 27th record.
        for prefix in (b"\x00\x00", b"\x10\x01", b"\x80\x00", b"\x00\x30"):
            seed = prefix + body
            name = hashlib.sha1(seed).hexdigest()
            (out / name).write_bytes(seed)
            written += 1
    print(f"{written} seeds in {out}")


if __name__ == "__main__":
    main()
