"""End-to-end tests of tqxsplit --threads: the pieces are the same bytes at
every thread count, for the example, inputs made here to strain the reader
and the corpus (skipped without it)."""

import os
import random
import resource
import signal
import subprocess
import unittest

from cli_support import (CORPUS, COMPLETION, TIMEOUT, TQXSPLIT, FolderTest, pieces, read, run,
                         temporary_files, write)

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "bracket.TQX")
THREADS = ("1", "2", "4")


def strained(example):
    """The example's records with what a reader must get right around its
    blocks: line feeds without carriage returns, blanks, tabs and vertical
    tabs between the numbers, text lines far longer than a block, parameter
    lines of many numbers, and a last line without a line end."""
    lines = example.split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    picker = random.Random(20261222)
    out = []
    for number, line in enumerate(lines):
        if number % 2 == 1 and picker.random() < 0.2:
            line = line.replace(b" ", picker.choice([b"  ", b"\t", b" \v "]))
        if number % 2 == 1 and picker.random() < 0.01:
            line = line + b" " + b" ".join(b"%d.%d" % (picker.randrange(-999, 999), n) for n in range(40))
        out.append(line)
        out.append(b"\n" if picker.random() < 0.1 else b"\r\n")
    # A program text of 300 KB: longer than a read block.
    text = b"1011\r\n" + b"long text " * 30_000 + b"\r\n"
    return text + b"".join(out).rstrip(b"\r\n")


class ThreadsTest(FolderTest):
    def split_at_every_thread_count(self, name, data, size, options=(), status=0):
        """Splits `data` at each thread count in a folder of its own and
        checks that all gave the same pieces and the same output (the
        warnings about the input's records among it)."""
        outcomes = []
        for threads in THREADS:
            folder = os.path.join(self.folder, f"{name}-{size}-{threads}")
            os.mkdir(folder)
            write(os.path.join(folder, "part.TQX"), data)
            result = run(["--threads", threads, "--yes", "--size", size, *options, "part.TQX"], folder)
            self.assertEqual(result.returncode, status, result.stderr)
            self.assertEqual(temporary_files(folder), [])
            found = pieces(folder, "part")
            outcomes.append((result.stdout, result.stderr, [read(path) for path in found]))
        for threads, outcome in zip(THREADS[1:], outcomes[1:]):
            self.assertEqual(outcome[0], outcomes[0][0], f"{name} at {size} KB, {threads} threads")
            self.assertEqual(outcome[1], outcomes[0][1], f"{name} at {size} KB, {threads} threads")
            self.assertEqual(len(outcome[2]), len(outcomes[0][2]), f"{name} at {size} KB, {threads} threads")
            for number, (piece, first) in enumerate(zip(outcome[2], outcomes[0][2]), 1):
                self.assertTrue(piece == first, f"{name} at {size} KB: piece {number} differs at {threads} threads")
        return outcomes[0]

    def test_example_gives_the_same_pieces_at_every_thread_count(self):
        example = read(EXAMPLE)
        for size in ("10", "100", "1000"):
            with self.subTest(size=size):
                out, _, found = self.split_at_every_thread_count("example", example, size)
                self.assertEqual(out, COMPLETION % len(found))

    def test_inputs_made_to_strain_the_reader_give_the_same_pieces(self):
        example = read(EXAMPLE)
        repeated = example * 6
        lines = repeated.split(b"\r\n")
        # (name, input, options, exit status, what stderr says of the input;
        # every other warning about the input's records is absent)
        cases = (
            ("strained", strained(example), (), 0, ""),
            ("repeated", repeated, (), 0, ""),  # 1.7 MB: many blocks, several programs
            # Refused before any reading: no piece at any thread count.
            ("empty", b"", (), 1, "empty: no record to split"),
            ("dangling", example + b"1", (), 0, ""),  # a code line with no parameter line
            # The code lines are counted a block at a time by the workers:
            # a line missing deep in the input, a program cut short, a dangling
            # code line that is no record code, and many moves dropped.
            # Every record after it is read out of step, the last one too.
            ("a line missing", b"\r\n".join(lines[:61001] + lines[61002:]), (), 0,
             "code lines are not record codes, the first at line 61003 ... without its end record"),
            ("cut short", b"\r\n".join(lines[:70000]) + b"\r\n", (), 0, "ends at line 70000 without its end record"),
            # A last code line without its parameter line is no record, whatever it holds.
            ("dangling no code", example + b"0 1 2 3", (), 0, ""),
            ("moves dropped", repeated, ("--tol", "1"), 0, "motion records were dropped"),
        )
        for name, data, options, status, told in cases:
            for size in ("5", "300"):
                with self.subTest(name=name, size=size):
                    _, err, _ = self.split_at_every_thread_count(name, data, size, options, status)
                    for part in told.split(" ... ") if told else []:
                        self.assertIn(part, err)
                    for said in ("record code", "without its end record", "were dropped"):
                        if said not in told:
                            self.assertNotIn(said, err)

    def test_corpus_gives_the_same_pieces_at_every_thread_count(self):
        if not os.path.isdir(CORPUS):
            self.skipTest("no corpus beside the checkout (../shared/corpus/tqx)")
        names = sorted(n for n in os.listdir(CORPUS) if n.endswith(".TQX"))
        for name in names:
            with self.subTest(name=name):
                self.split_at_every_thread_count(name, read(os.path.join(CORPUS, name)), "20")

    def test_a_piece_that_cannot_be_written_stops_the_run_at_every_thread_count(self):
        # The pieces of a run without a limit; then a file size limit that
        # the first piece larger than all before it cannot stay within. With
        # threads the pieces after it are already opened, or written, when
        # it fails; a file under the next piece's name must not even be asked
        # about, since the run stops at the failed piece.
        example = read(EXAMPLE)
        cases = (
            ("20", ["--yes"], False),
            ("10", ["--yes"], False),
            ("10", ["--no-clobber"], True),
        )
        unlimited = {}
        for size, options, next_exists in cases:
            if size not in unlimited:
                unlimited[size] = self.split_at_every_thread_count("unlimited", example, size)[2]
            whole = unlimited[size]
            sizes = [len(piece) for piece in whole]
            failing = next(k for k in range(1, len(sizes)) if sizes[k] > max(sizes[:k]))
            limit = max(sizes[:failing])

            def limited():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails, with EFBIG
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

            messages = set()
            for threads in THREADS:
                with self.subTest(size=size, options=options, threads=threads):
                    folder = os.path.join(self.folder, f"limited-{size}-{options[0]}-{threads}")
                    os.mkdir(folder)
                    write(os.path.join(folder, "part.TQX"), example)
                    old = b"1003\r\nold piece\r\n"
                    next_piece = os.path.join(folder, f"part{failing + 2}.TQX")
                    if next_exists:
                        write(next_piece, old)
                    result = subprocess.run([TQXSPLIT, "--threads", threads, *options, "--size", size, "part.TQX"],
                                            cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                            timeout=TIMEOUT, preexec_fn=limited)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(result.stdout, "")
                    self.assertTrue(result.stderr.startswith(
                        f"tqxsplit: cannot write part{failing + 1}.TQX: File too large\n"
                        "tqxsplit: Warning - error accessing output file\n"), result.stderr)
                    self.assertNotIn("overwrite", result.stderr)
                    messages.add(result.stderr)
                    # The pieces before it are whole and in place; nothing else is left.
                    found = [read(path) for path in pieces(folder, "part")]
                    if next_exists:
                        self.assertEqual(read(next_piece), old)
                        found = found[:failing]
                    self.assertEqual(found, whole[:failing])
                    self.assertEqual(temporary_files(folder), [])
            self.assertEqual(len(messages), 1, messages)

    def test_threads_must_be_a_count(self):
        for value in ("0", "65", "two", "1.5", "-1"):
            with self.subTest(value=value):
                result = run(["--threads", value, "--size", "10", "part.TQX"], self.folder)
                self.assertEqual(result.returncode, 2)
                self.assertIn(f"--threads {value}: give a whole number of threads from 1 to 64",
                              result.stderr)


if __name__ == "__main__":
    unittest.main()
