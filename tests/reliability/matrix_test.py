#!/usr/bin/env python3
"""Bad input and bad disk, through the real tqxsplit.

Every run's pieces go through the round-trip check (tqxcheck): nothing lost,
nothing altered, every piece whole. Run by CTest with the environment
variables TQXSPLIT, TQXCHECK and TQX_SHARED_DIR set.
"""
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from io_shim import IO_SHIM, WAIT, Hold, shim_environment

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
# The cases marked for the Windows build (run under wine).
from cli_support import WINDOWS, fits_command_line, skip_unless_for_this_system, windows_too  # noqa: E402

TQXSPLIT = os.environ.get("TQXSPLIT", "tqxsplit")
TQXCHECK = os.environ.get("TQXCHECK", "tqxcheck")
MAKE_EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "make_example.py")
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "bracket.TQX")
SHARED = os.environ.get("TQX_SHARED_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared"))
CORPUS = os.path.join(SHARED, "corpus", "tqx")

COMPLETED = "Sectioning completed ... "
OUTPUT_ERROR = "Warning - error accessing output file"
INPUT_ERROR = "Error - cannot open input file "
READ_ERROR = "tqxsplit: Error - cannot read input file "
TRAILER_ONLY = b"1003\r\n0. 0. 0.\r\n"

IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0


def require_corpus():
    """Skips the test when the shared corpus is not beside the checkout."""
    if not os.path.isdir(CORPUS):
        raise unittest.SkipTest("no shared corpus at %s" % os.path.normpath(CORPUS))


def corpus_file(name):
    require_corpus()
    return os.path.join(CORPUS, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def piece_paths(input_path, count):
    stem = os.path.splitext(input_path)[0]
    return [f"{stem}{n}.TQX" for n in range(1, count + 1)]


def existing_pieces(input_path):
    stem = os.path.splitext(input_path)[0]
    pieces = []
    while os.path.exists(f"{stem}{len(pieces) + 1}.TQX"):
        pieces.append(f"{stem}{len(pieces) + 1}.TQX")
    return pieces


def temp_files(folder):
    return sorted(name for name in os.listdir(folder) if ".tqxtmp-" in name)


def unnamed_files_work(folder):
    """Whether `folder` takes files without a name that can then be named, as
    new pieces are made where the system has them (else they are temporary
    files renamed into place)."""
    flag = getattr(os, "O_TMPFILE", None)
    if flag is None:
        return False
    try:
        fd = os.open(folder, flag | os.O_WRONLY, 0o600)
    except OSError:
        return False
    folder_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        # A folder descriptor makes it linkat, which follows the link.
        os.link(f"/proc/self/fd/{fd}", "unnamed-probe", dst_dir_fd=folder_fd, follow_symlinks=True)
        os.remove("unnamed-probe", dir_fd=folder_fd)
        return True
    except OSError:
        return False
    finally:
        os.close(fd)
        os.close(folder_fd)


class Split:
    """One finished tqxsplit run (`env`: variables added to the environment)."""

    def __init__(self, args, timeout=WAIT, env=None):
        self.proc = subprocess.run([TQXSPLIT] + args, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=timeout,
                                   env=dict(os.environ, **(env or {})))
        self.code = self.proc.returncode
        self.out = self.proc.stdout.decode("utf-8", "replace")
        self.err = self.proc.stderr.decode("utf-8", "replace")

    def __str__(self):
        return f"exit {self.code}\nstdout: {self.out[-2000:]}\nstderr: {self.err[-2000:]}"


class MatrixCase(unittest.TestCase):
    def setUp(self):
        skip_unless_for_this_system(self)
        self.dir = tempfile.mkdtemp(prefix="tqx_matrix_")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def check_round_trip(self, input_path, pieces=None, unfinished=False, tol=None):
        """The pieces hold the input's records, whole and in order."""
        args = [TQXCHECK]
        if unfinished:
            args.append("--unfinished")
        if tol is not None:
            args += ["--tol", repr(tol)]
        args.append(input_path)
        folder = None
        if pieces is not None:
            self.assertTrue(pieces, "no pieces to check")
            if not fits_command_line(args + pieces):
                # Too many names for one Windows command line: named from
                # their folder, or, past that too, found by tqxcheck itself
                # (they are the input's own piece names).
                folder = os.path.dirname(input_path)
                args[-1] = os.path.basename(input_path)
                pieces = [os.path.relpath(p, folder) for p in pieces]
                if not fits_command_line(args + pieces):
                    pieces = []
            args += pieces
        proc = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT, cwd=folder)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode("utf-8", "replace"))

    def assert_only_pieces(self, folder, expected):
        """The folder holds exactly `expected` (names), no temporary file."""
        self.assertEqual(sorted(os.listdir(folder)), sorted(expected))

    def split_ok(self, input_path, *args):
        run = Split(["--yes", "--quiet"] + list(args) + [input_path])
        self.assertEqual(run.code, 0, str(run))
        pieces = existing_pieces(input_path)
        self.assertGreaterEqual(len(pieces), 1, str(run))
        self.assert_only_pieces(os.path.dirname(input_path),
                                [os.path.basename(input_path)] + [os.path.basename(p) for p in pieces])
        tol = float(args[list(args).index("--tol") + 1]) if "--tol" in args else None
        self.check_round_trip(input_path, pieces, tol=tol)
        return run, pieces


def lines_of(data):
    return data.split(b"\r\n")


def moves_along_x(count, step):
    """A program of `count` feed moves `step` apart along X."""
    head = b"1001\r\n1 1 0 0 0 1000 0 0 100 0 0 0 5 0 0 50\r\n"
    moves = b"".join(b"1\r\n0 %.4f 0 -1 100 0\r\n" % (n * step) for n in range(count))
    return head + moves + b"1003\r\n0 0 50\r\n"


@windows_too
class BadInput(MatrixCase):
    def test_inputs_that_are_no_toolpath_are_refused(self):
        # Each once split into a piece of its end records alone (exit 0),
        # replacing the first piece of an earlier split of a program of the
        # same name. Now refused before a run, a plan and a check: nothing is
        # written, and no overwrite question is asked.
        rng = random.Random(6)
        example = read(EXAMPLE)
        elf = b"\x7fELF\x02\x01\x01\x00" + bytes(8) + b"\x02\x00>\x00" + bytes(range(16, 256)) * 20
        not_toolpath = "not a TQX toolpath: line 1 "
        no_end_within = " has no line end within its first 4096 bytes"
        # (what, input bytes, the reason told after its name; None: it is a
        # toolpath and is split)
        cases = [
            ("a G-code file", b"%\r\nG21\r\nG0 X0 Y0\r\nM30\r\n", not_toolpath + '"%" is not a record code'),
            ("G-code without a percent line", b"G21\nG90\n", not_toolpath + '"G21" is not a record code'),
            ("an empty file", b"", "empty: no record to split"),
            ("an executable", elf,
             not_toolpath + '"\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00"...' + no_end_within),
            ("an executable with a line feed", elf[:20] + b"\n" + elf,
             not_toolpath + '"\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00"... is not a record code'),
            ("random binary bytes", bytes(rng.randrange(256) for _ in range(200_000)), not_toolpath),
            ("random bytes in lines", b"\r\n".join(bytes(rng.randrange(256) for _ in range(rng.randrange(40)))
                                                  for _ in range(8000)), not_toolpath),
            ("a single line of 10 MB", b"1" * 10_000_000,
             not_toolpath + '"' + "1" * 40 + '"...' + no_end_within),
            ("CR-only line ends", example.replace(b"\r\n", b"\r"),
             not_toolpath + '"1050\\rbracket.TQX\\r1011\\rBRACKET 120X80 "...' + no_end_within +
             ": its lines may end in CR alone"),
            ("a first line of blanks", b"   \r\n1 2 3\r\n", not_toolpath + '"   " is not a record code'),
            ("a first code that is no whole number", b"1.5\r\n0 1 2 3\r\n",
             not_toolpath + '"1.5" is not a record code'),
            # The first code line missing: the parameter line comes first.
            ("a first line of numbers", b"\r\n".join(lines_of(example)[1:]),
             not_toolpath + '"bracket.TQX" is not a record code'),
            ("a byte-order mark", b"\xef\xbb\xbf" + example, not_toolpath + '"\\xef\\xbb\\xbf1050" is not a record code'),
            ("a tab and quotes", b'"1"\t2\r\n0\r\n', not_toolpath + '"\\"1\\"\\t2" is not a record code'),
            ("a code line alone", b"1003\r\n", 'no record to split: line 1 "1003" is its only line'),
            ("a code line alone without line end", b"1001", 'no record to split: line 1 "1001" is its only line'),
            # Record codes as the engine reads them: a whole value, any spelling.
            ("a first code written 1050.0", b"1050.0" + example[4:], None),
            ("a first code 65537 (code 1)", b"65537\r\n0 1 2 3 100 0\r\n1003\r\n0 0 50\r\n", None),
            ("a first code with blanks around it", b" 1050 " + example[4:], None),
            # The engine reads the leading numbers: this is code 1050.
            ("a first code followed by a word", b"1050 program" + example[4:], None),
        ]
        for what, data, reason in cases:
            with self.subTest(what):
                folder = tempfile.mkdtemp(dir=self.dir)
                input_path = os.path.join(folder, "part.TQX")
                write(input_path, data)
                if reason is None:
                    self.split_ok(input_path, "--size", "5")
                    continue
                earlier = os.path.join(folder, "part1.TQX")
                write(earlier, b"1003\r\n1 2 3\r\n")
                told = "%s: %s" % (input_path, reason)
                # (options, what stderr says after the reason)
                calls = [([], []), (["--yes"], []), (["--plan"], []), (["--verify"], []),
                         (["--size", "5", "--verify", "--yes"],
                          ["tqxsplit: verify: %s: not verified, the split did not complete" % input_path])]
                for args, after in calls:
                    run = Split(args + [input_path])
                    self.assertEqual(run.code, 1, str(run))
                    said = run.err.splitlines()
                    self.assertEqual(len(said), 1 + len(after), str(run))
                    self.assertTrue(said[0].startswith("tqxsplit: " + told), str(run))
                    self.assertEqual(said[1:], after)
                    if reason != not_toolpath:
                        self.assertEqual(said[0], "tqxsplit: " + told)
                    self.assertEqual(sorted(os.listdir(folder)), ["part.TQX", "part1.TQX"])
                    self.assertEqual(read(earlier), b"1003\r\n1 2 3\r\n")
                check = subprocess.run([TQXCHECK, input_path], stdin=subprocess.DEVNULL, capture_output=True,
                                       timeout=300)
                self.assertEqual(check.returncode, 1)
                checked = check.stderr.decode("utf-8", "replace")
                self.assertTrue(checked.startswith("tqxcheck: " + told), checked)
                self.assertEqual(len(checked.splitlines()), 1, checked)
                if reason != not_toolpath:
                    self.assertEqual(checked, "tqxcheck: " + told + "\n")
                self.assertEqual(read(input_path), data, "the input was changed")

    def test_damaged_inputs_are_split_and_said(self):
        # Each once split and verified without a word. Now the split, the
        # plan, the report, --verify of the pieces and tqxcheck each say the
        # same of it; the pieces are as before and hold the input's records.
        example = read(EXAMPLE)
        lines = lines_of(example)
        cut = "%s ends at line %d without its end record (1003): the file may be cut short"
        astray = ("%s: %d code lines are not record codes, the first at line %d (%s): a line may be "
                  "missing before it")
        dropped = "%s: %d of %d motion records were dropped as repeats of the position within the tolerance 1: check --tol"
        # (what, input bytes, tqxsplit's options, the warnings ("%s": the input), report's
        # moves dropped)
        cases = [
            ("the first half of a program", b"\r\n".join(lines[:10000]) + b"\r\n", [], [cut % ("%s", 10000)], 0),
            ("a parameter line missing", b"\r\n".join(lines[:3001] + lines[3002:]), [],
             [astray % ("%s", 8795, 3003, '"0 45 26.6 -7 1500 0"'), cut % ("%s", 20593)], 212),
            ("a code line missing", b"\r\n".join(lines[:3000] + lines[3001:]), [],
             [astray % ("%s", 8796, 3001, '"0 45.5 26.6 -7 1500 0"'), cut % ("%s", 20593)], 212),
            ("a stray line", b"\r\n".join(lines[:3000] + [b"; cut here"] + lines[3000:]), [],
             [astray % ("%s", 8797, 3001, '"; cut here"'), cut % ("%s", 20595)], 212),
            ("moves a tenth of the tolerance apart", moves_along_x(500, 0.1), ["--tol", "1"],
             [dropped % ("%s", 450, 500)], 450),
            # Sound programs, for comparison: nothing is said.
            ("the bundled example", example, [], [], 3),
            ("a dangling code line after the end record", example + b"1\r\n", [], [], 3),
            ("moves a tenth of the tolerance apart, at the default tolerance", moves_along_x(500, 0.1), [], [], 0),
        ]
        if os.path.isdir(CORPUS):
            # The case as it was seen: --verify said OK.
            cases.append(("linuxcnc_wheels.TQX at --tol 1", read(corpus_file("linuxcnc_wheels.TQX")), ["--tol", "1"],
                          [dropped % ("%s", 6933, 7279)], 6933))
        for what, data, options, warnings, moves_dropped in cases:
            with self.subTest(what):
                folder = tempfile.mkdtemp(dir=self.dir)
                input_path = os.path.join(folder, "part.TQX")
                write(input_path, data)
                said = [w.replace("%s", input_path) for w in warnings]
                plan = Split(["--plan", "--size", "1000", "--report", os.path.join(folder, "r.json")] + options +
                             [input_path])
                self.assertEqual(plan.code, 0, str(plan))
                for warning in said:
                    # The plan gives the moves dropped of every run on a line of its own.
                    shown = warning.replace(input_path + ": ", "") if "motion records" in warning else warning
                    self.assertIn("\n" + shown + ".\n", plan.out)
                with open(os.path.join(folder, "r.json")) as f:
                    records = json.load(f)["runs"][0]["input_records"]
                os.remove(os.path.join(folder, "r.json"))
                self.assertEqual(records["moves_dropped"], moves_dropped)
                self.assertEqual(records["unusual_drops"], any("motion records" in w for w in said))
                self.assertEqual(records["ends_with_end_record"], not any("end record" in w for w in said))
                self.assertEqual(records["not_record_codes"] > 0, any("record codes" in w for w in said))
                run, pieces = self.split_ok(input_path, "--size", "1000", *options)
                self.assertEqual(run.err, "".join("tqxsplit: warning: %s\n" % w for w in said))
                verify = Split(["--verify"] + options + [input_path])
                self.assertEqual(verify.code, 0, str(verify))
                self.assertEqual(verify.err, run.err)
                check = subprocess.run([TQXCHECK, *options, input_path], stdin=subprocess.DEVNULL,
                                       capture_output=True, timeout=300)
                self.assertEqual(check.returncode, 0, check.stderr)
                self.assertEqual(check.stderr.decode(), run.err.replace("tqxsplit: ", "tqxcheck: "))

    def test_inputs_that_split_whole(self):
        mmount = read(corpus_file("linuxcnc_mmount.TQX"))
        long_text = b"T" * 10_000_000
        cases = [
            ("NUL bytes inside lines", mmount.replace(b" 0 ", b" 0\x00 ").replace(b"1050\r\n", b"1050\r\n\x00")),
            ("a record whose text line is 10 MB", b"1050\r\n" + long_text + b"\r\n1\r\n0 1 2 3 4 5\r\n"),
            ("LF-only line ends", mmount.replace(b"\r\n", b"\n")),
            ("lone CRs inside lines", mmount.replace(b" 0 ", b" 0\r ")),
            ("no final line end", mmount.rstrip(b"\r\n")),
            ("a dangling final code line", mmount + b"1\r\n"),
            ("a dangling final code line without line end", mmount + b"1"),
        ]
        for what, data in cases:
            with self.subTest(what):
                folder = tempfile.mkdtemp(dir=self.dir)
                input_path = os.path.join(folder, "part.TQX")
                write(input_path, data)
                self.split_ok(input_path, "--size", "1")
                self.assertEqual(read(input_path), data, "the input was changed")

    def test_empty_file_is_refused_and_keeps_an_earlier_piece(self):
        # Once split into one piece holding only the trailer, replacing the
        # piece of an earlier split under --yes.
        input_path = self.path("empty.TQX")
        write(input_path, b"")
        write(self.path("empty1.TQX"), TRAILER_ONLY + b"earlier")
        run = Split(["--yes", input_path])
        self.assertEqual((run.code, run.out, run.err), (1, "", "tqxsplit: %s: empty: no record to split\n" % input_path))
        self.assertEqual(read(self.path("empty1.TQX")), TRAILER_ONLY + b"earlier")
        self.assert_only_pieces(self.dir, ["empty.TQX", "empty1.TQX"])

    def test_dangling_code_line_of_10_mb_is_not_a_record(self):
        # After a first record: a first line of 10 MB is refused before the run.
        input_path = self.path("line.TQX")
        write(input_path, b"1003\r\n0 0 0\r\n" + b"1" * 10_000_000)
        _, pieces = self.split_ok(input_path)
        self.assertEqual([read(p) for p in pieces], [TRAILER_ONLY])

    def test_inputs_that_cannot_be_opened(self):
        os.mkdir(self.path("folder.TQX"))
        cases = [("the input is a directory", self.path("folder.TQX")),
                 ("the input does not exist", self.path("missing.TQX"))]
        for what, input_path in cases:
            with self.subTest(what):
                run = Split(["--yes", input_path])
                self.assertEqual(run.code, 1, str(run))
                self.assertIn(INPUT_ERROR + input_path, run.out + run.err)
                self.assertNotIn(COMPLETED, run.out + run.err)
                self.assert_only_pieces(self.dir, ["folder.TQX"])

    @unittest.skipIf(IS_ROOT, "running as root: an unreadable file is still readable")
    def test_unreadable_input(self):
        input_path = self.path("part.TQX")
        shutil.copy(corpus_file("linuxcnc_mmount.TQX"), input_path)
        os.chmod(input_path, 0)
        run = Split(["--yes", input_path])
        self.assertEqual(run.code, 1, str(run))
        self.assertIn(INPUT_ERROR + input_path, run.out + run.err)
        self.assert_only_pieces(self.dir, ["part.TQX"])


@windows_too
class CorpusSplits(MatrixCase):
    def test_small_corpus_files_at_several_sizes_and_tolerances(self):
        require_corpus()
        files = sorted(n for n in os.listdir(CORPUS)
                       if n.endswith(".TQX") and os.path.getsize(corpus_file(n)) < 100_000)
        self.assertTrue(files, "no small corpus files")
        for name in files:
            for size in ("1", "7.5"):
                for tol in (0.0001, 0.0, -0.5, 3.0):
                    with self.subTest(name=name, size=size, tol=tol):
                        folder = tempfile.mkdtemp(dir=self.dir)
                        input_path = os.path.join(folder, name)
                        shutil.copy(corpus_file(name), input_path)
                        run = Split(["--yes", "--quiet", "--size", size, "--tol", repr(tol), input_path])
                        self.assertEqual(run.code, 0, str(run))
                        self.check_round_trip(input_path, existing_pieces(input_path), tol=tol)
                        self.assertEqual(temp_files(folder), [])


    def test_corpus_programs_give_no_warning_about_their_records(self):
        # The threshold of the moves dropped is chosen so: at the default
        # tolerance no program of the corpus warns (linuxcnc_wheels.TQX at
        # --tol 1 does: see BadInput).
        require_corpus()
        for name in sorted(n for n in os.listdir(CORPUS) if n.endswith(".TQX")):
            with self.subTest(name=name):
                plan = Split(["--plan", "--size", "1e35", corpus_file(name)])
                self.assertEqual(plan.code, 0, str(plan))
                for said in ("record code", "without its end record", "check --tol"):
                    self.assertNotIn(said, plan.out)
                self.assertRegex(plan.out, r"\n\d+ of \d+ motion records were dropped as repeats of the "
                                           r"position within the tolerance 0\.0001\.\n")

    def test_large_corpus_files_at_the_default_size(self):
        # Once a code line whose parameter line crossed a read block came out
        # as other bytes: only files of several MB showed it.
        for name in ("linuxcnc_stellabee1.TQX", "pcb2gcode_d1mini_back.TQX"):
            with self.subTest(name=name):
                folder = tempfile.mkdtemp(dir=self.dir)
                input_path = os.path.join(folder, name)
                shutil.copy(corpus_file(name), input_path)
                self.split_ok(input_path)


class BadDisk(MatrixCase):
    def read_only_folder_applies(self):
        probe = tempfile.mkdtemp()
        os.chmod(probe, 0o555)
        try:
            open(os.path.join(probe, "probe"), "wb").close()
            return False
        except OSError:
            return True
        finally:
            os.chmod(probe, 0o755)
            shutil.rmtree(probe, True)

    def test_read_only_piece_folder(self):
        if not self.read_only_folder_applies():
            self.skipTest("this user can write into a read-only folder (root)")
        input_path = self.path("part.TQX")
        shutil.copy(corpus_file("linuxcnc_mmount.TQX"), input_path)
        os.chmod(self.dir, 0o555)
        self.addCleanup(os.chmod, self.dir, 0o755)
        run = Split(["--yes", input_path])
        self.assertEqual(run.code, 1, str(run))
        self.assertNotIn(COMPLETED, run.out + run.err)
        self.assert_only_pieces(self.dir, ["part.TQX"])

    def mount_small_disk(self, size, name="disk"):
        if not IS_ROOT:
            self.skipTest("mounting a small tmpfs needs root")
        disk = self.path(name)
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", disk],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr.decode("utf-8", "replace"))
        self.addCleanup(subprocess.run, ["umount", "-l", disk], capture_output=True)
        return disk

    @windows_too
    def test_disk_that_fills_up_mid_run(self):
        # New pieces (files without a name until whole) and pieces that
        # replace old ones (temporary files renamed over them).
        for replacing in (False, True):
            with self.subTest(replacing=replacing):
                disk = self.mount_small_disk("2m", f"disk-{replacing}")
                input_path = os.path.join(disk, "part.TQX")
                shutil.copy(corpus_file("camotics_botomata_bottom.TQX"), input_path)  # 229 KB
                # Small old pieces under every name the run could reach, so the
                # piece that hits the full disk is one that must keep its old content.
                old = {}
                for n in range(1, 41):
                    name = os.path.join(disk, f"part{n}.TQX")
                    old[name] = f"old piece {n}\r\n".encode()
                    if replacing:
                        write(name, old[name])
                # Leave room for a few pieces of 10 KB only.
                ballast = os.path.join(disk, "ballast")
                free = os.statvfs(disk).f_bavail * os.statvfs(disk).f_frsize
                write(ballast, b"\0" * max(0, free - 60_000))
                run = Split(["--yes", "--size", "10", input_path])
                self.assertEqual(run.code, 1, str(run))
                self.assertIn(OUTPUT_ERROR, run.out + run.err)
                self.assertNotIn(COMPLETED, run.out + run.err)
                self.assertEqual(temp_files(disk), [])
                # Pieces finished before the disk filled are new and whole; the
                # one being written and every later one keep their old content,
                # or are not there at all.
                names = piece_paths(input_path, 40)
                finished = [p for p in names if os.path.exists(p) and read(p) != old[p]]
                self.assertGreaterEqual(len(finished), 1, "no piece was finished before the disk filled")
                self.assertEqual(finished, names[:len(finished)])
                for name in names[len(finished):]:
                    if replacing:
                        self.assertEqual(read(name), old[name], name)
                    else:
                        self.assertFalse(os.path.exists(name), name)
                self.check_round_trip(input_path, finished, unfinished=True)

    def test_pieces_get_the_permissions_the_umask_leaves(self):
        input_path = self.path("part.TQX")
        shutil.copy(corpus_file("camotics_botomata_bottom.TQX"), input_path)
        for umask in (0o022, 0o077, 0o002):
            # First new pieces, then pieces that replace those.
            for replacing in (False, True):
                with self.subTest(umask=oct(umask), replacing=replacing):
                    proc = subprocess.run([TQXSPLIT, "--yes", "--quiet", "--size", "50", input_path],
                                          stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT,
                                          preexec_fn=lambda: os.umask(umask))
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    pieces = existing_pieces(input_path)
                    self.assertGreater(len(pieces), 1)
                    modes = {oct(os.stat(p).st_mode & 0o777) for p in pieces}
                    self.assertEqual(modes, {oct(0o666 & ~umask)})
            for piece in existing_pieces(input_path):
                os.remove(piece)

    def test_overwritten_piece_keeps_old_content_until_new_one_is_complete(self):
        # The run is held as it puts the new piece 1 in place: the new piece
        # is whole under a temporary name, the old one still under its name.
        # Before and after, every look at the name finds one or the other.
        input_path = self.path("big.TQX")
        make_big(input_path, 4)
        old = b"1003\r\nold piece\r\n"
        first = self.path("big1.TQX")
        write(first, old)
        hold = Hold(self, naming="big1.TQX")
        proc = subprocess.Popen([TQXSPLIT, "--yes", "--quiet", "--size", "3000", input_path],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=hold.env)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        seen = set()
        while not [line for line in hold.lines() if line.startswith("held ")]:
            self.assertIsNone(proc.poll(), "the run ended before it put piece 1 in place")
            seen.add(read(first))
            time.sleep(0.001)
        hold.wait(proc)
        self.assertEqual(read(first), old, "the old piece was gone before the new one took its name")
        temporary = temp_files(self.dir)
        self.assertEqual(len(temporary), 1, temporary)
        hold.release()
        while proc.poll() is None:
            seen.add(read(first))
            time.sleep(0.001)
        out, err = proc.communicate(timeout=WAIT)
        self.assertEqual(proc.returncode, 0, err.decode("utf-8", "replace"))
        final = read(first)
        self.assertNotEqual(final, old)
        self.assertEqual(seen - {old, final}, set(), "a partly written piece stood under the name")
        pieces = existing_pieces(input_path)
        self.check_round_trip(input_path, pieces)


def make_big(path, megabytes):
    """A realistic program of `megabytes` MB, from the project's own generator."""
    generator = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                             "make_example.py")
    subprocess.run([sys.executable, generator, "--size", str(megabytes), path],
                   check=True, capture_output=True)


class Interrupted(MatrixCase):
    """Signals at chosen points of a split: each run is held there by the I/O
    shim (as it reads the middle of the input, or as it puts piece 5 in
    place), the signal is sent, and the run goes on, or is gone."""

    # (what, the hold's settings for an input at `path` of `size` bytes)
    POINTS = [
        ("reading the middle of the input", lambda path, size: {"path": path, "at": size // 2}),
        ("putting piece 5 in place", lambda path, size: {"naming": "big5.TQX"}),
    ]

    @classmethod
    def setUpClass(cls):
        cls.big_dir = tempfile.mkdtemp(prefix="tqx_matrix_big_")
        cls.big = os.path.join(cls.big_dir, "big.TQX")
        make_big(cls.big, 6)
        run = Split(["--yes", "--quiet", "--size", "20", cls.big])
        assert run.code == 0, str(run)
        cls.whole = [read(piece) for piece in existing_pieces(cls.big)]
        for piece in existing_pieces(cls.big):
            os.remove(piece)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.big_dir, True)

    def start_held(self, input_path, settings):
        """tqxsplit on `input_path`, running and held at the point `settings` choose."""
        hold = Hold(self, **settings)
        proc = subprocess.Popen([TQXSPLIT, "--yes", "--size", "20", input_path], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=hold.env)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        hold.wait(proc)
        return proc, hold

    def test_sigint_and_sigterm_stop_with_whole_pieces(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            for what, settings in self.POINTS:
                with self.subTest(signal=sig.name, at=what):
                    folder = tempfile.mkdtemp(dir=self.dir)
                    input_path = os.path.join(folder, "big.TQX")
                    shutil.copy(self.big, input_path)
                    proc, hold = self.start_held(input_path, settings(input_path, os.path.getsize(input_path)))
                    proc.send_signal(sig)
                    hold.release()
                    out, err = proc.communicate(timeout=WAIT)
                    text = (out + err).decode("utf-8", "replace")
                    pieces = existing_pieces(input_path)
                    self.assertEqual(proc.returncode, 130, text)
                    self.assertIn(f"{COMPLETED} {len(pieces)} files written", text)
                    self.assertLess(len(pieces), len(self.whole))
                    self.assertEqual(temp_files(folder), [])
                    self.assert_only_pieces(folder, ["big.TQX"] + [os.path.basename(p) for p in pieces])
                    self.check_round_trip(input_path, pieces, unfinished=True)

    def test_sigkill_leaves_no_incomplete_piece_under_a_piece_name(self):
        # New pieces are files without a name until they are whole: a killed
        # run leaves nothing of the one it was writing. Pieces that replace
        # old ones are temporary files renamed over them: a killed run may
        # leave some (killed as it renames piece 5, it leaves that one's),
        # and the next run removes them and says so.
        for replacing in (False, True):
            for what, settings in self.POINTS:
                with self.subTest(replacing=replacing, at=what):
                    folder = tempfile.mkdtemp(dir=self.dir)
                    input_path = os.path.join(folder, "big.TQX")
                    shutil.copy(self.big, input_path)
                    if replacing:
                        # The same pieces under every name: each must hold
                        # the old piece or the new one, whole.
                        for name, data in zip(piece_paths(input_path, len(self.whole)), self.whole):
                            write(name, data)
                    chosen = settings(input_path, os.path.getsize(input_path))
                    proc, _ = self.start_held(input_path, chosen)
                    proc.kill()
                    proc.communicate(timeout=WAIT)
                    self.assertEqual(proc.returncode, -signal.SIGKILL)
                    pieces = existing_pieces(input_path)
                    left = temp_files(folder)
                    names = [n for n in os.listdir(folder) if ".tqxtmp-" not in n]
                    # Piece names only ever name complete pieces.
                    self.assertEqual(sorted(names), sorted(["big.TQX"] + [os.path.basename(p) for p in pieces]))
                    at_piece_5 = "naming" in chosen
                    if replacing:
                        self.assertEqual([read(p) for p in pieces], self.whole)
                        if at_piece_5:
                            self.assertEqual([name.split(".tqxtmp-")[0] for name in left], [".big5.TQX"])
                    else:
                        if at_piece_5:
                            self.assertEqual([read(p) for p in pieces], self.whole[:4])
                        if unnamed_files_work(folder):
                            self.assertEqual(left, [], "a killed run left a file of a new piece")
                    if pieces:
                        self.check_round_trip(input_path, pieces, unfinished=True)
                    # The next run in the folder removes what the killed one left, and says so.
                    run = Split(["--yes", "--quiet", "--size", "20", input_path])
                    self.assertEqual(run.code, 0, str(run))
                    self.assertEqual(temp_files(folder), [])
                    removed = [line for line in run.err.splitlines() if line.startswith(REMOVED)]
                    self.assertEqual(removed, [stale_message(os.path.join(folder, name), proc.pid) for name in left])
                    self.check_round_trip(input_path, existing_pieces(input_path))


@windows_too
class StaleTemporaries(MatrixCase):
    """What a run removes of the temporary pieces in its folder, and what not."""

    @classmethod
    def setUpClass(cls):
        cls.held = HeldRun() if WINDOWS else None

    @classmethod
    def tearDownClass(cls):
        if cls.held:
            cls.held.end()

    def test_only_temporary_pieces_of_gone_processes_are_removed(self):
        machine = self.held.machine if self.held else machine_name()
        gone = WINDOWS_GONE_PID if self.held else gone_pid()
        living = self.held.pid if self.held else os.getpid()
        folder = self.path("pieces")
        os.mkdir(folder)
        removed = [f".part2.TQX.tqxtmp-{machine}-{gone}-0", f".other.TQX.tqxtmp-{machine}-{gone}-17"]
        kept = [
            f".part2.TQX.tqxtmp-{machine}-{living}-0",        # its process still runs
            f".part2.TQX.tqxtmp-elsewhere-{gone}-0",          # made on another machine
            f"part2.TQX.tqxtmp-{machine}-{gone}-0",           # not hidden: not our name
            f".tqxtmp-{machine}-{gone}-0",                    # no piece name
            f".part2.TQX.tqxtmp-{machine}-{gone}-0x",         # serial not a number
            f".part2.TQX.tqxtmp-{machine}-{gone}",            # no serial
            f".part2.TQX.tqxtmp-{machine}--0",                # no process id
            f".part2.TQX.tqxtmp-{machine}-{gone}-0.bak",      # another file named after one
            f"part.json.tqxtmp-{gone}",                       # a report's temporary file
        ]
        for name in removed + kept:
            write(os.path.join(folder, name), b"x")
        # A folder and a link with the name are not files of ours either.
        os.mkdir(os.path.join(folder, f".dir.TQX.tqxtmp-{machine}-{gone}-1"))
        target = self.path("target")
        write(target, b"kept")
        kept.append(f".dir.TQX.tqxtmp-{machine}-{gone}-1")
        # Wine shows a Unix link as the file it leads to.
        if not WINDOWS:
            os.symlink(target, os.path.join(folder, f".link.TQX.tqxtmp-{machine}-{gone}-1"))
            kept.append(f".link.TQX.tqxtmp-{machine}-{gone}-1")
        input_path = os.path.join(folder, "part.TQX")
        write(input_path, TRAILER_ONLY)
        run = Split(["--yes", "--quiet", input_path])
        self.assertEqual(run.code, 0, str(run))
        self.assertEqual(sorted(run.err.splitlines()),
                         sorted(stale_message(os.path.join(folder, name), gone) for name in removed))
        self.assert_only_pieces(folder, kept + ["part.TQX", "part1.TQX"])
        self.assertEqual(read(target), b"kept")

    def test_a_plan_removes_nothing(self):
        gone = WINDOWS_GONE_PID if self.held else gone_pid()
        name = f".part1.TQX.tqxtmp-{self.held.machine if self.held else machine_name()}-{gone}-0"
        input_path = self.path("part.TQX")
        write(input_path, TRAILER_ONLY)
        write(self.path(name), b"x")
        run = Split(["--plan", input_path])
        self.assertEqual(run.code, 0, str(run))
        self.assert_only_pieces(self.dir, ["part.TQX", name])


REMOVED = "tqxsplit: removed "


def stale_message(path, pid):
    return f"{REMOVED}{path}, a temporary piece left by process {pid}, which no longer runs"


def machine_name():
    """This machine's name as temporary pieces carry it."""
    name = "".join(c if c.isascii() and (c.isalnum() or c in ".-") else "_"
                   for c in socket.gethostname())[:64]
    return name or "host"


# A process id no process has under wine, whose ids are small.
WINDOWS_GONE_PID = 4000000


class HeldRun:
    """A tqxsplit run that stands as a living process of the Windows build:
    it splits an input that comes through a pipe, which stays open until
    end(). Its first piece's temporary name tells the machine's name and the
    run's process id as the program knows them."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tqx_matrix_held_")
        fifo = os.path.join(self.dir, "held.TQX")
        os.mkfifo(fifo)
        self.proc = subprocess.Popen([TQXSPLIT, "--yes", "--quiet", "--size", "1", fifo],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.pipe = open(fifo, "wb")
        self.pipe.write(b"1050\r\nheld\r\n1001\r\n1 1 0 0 0 1000 0 0 100 0 0 0 5 0 0 50\r\n")
        self.pipe.flush()
        deadline = time.monotonic() + WAIT
        names = []
        while not names and self.proc.poll() is None and time.monotonic() < deadline:
            names = [name for name in os.listdir(self.dir) if ".tqxtmp-" in name]
            time.sleep(0.01)
        if not names:
            self.end()
            raise AssertionError("the held run made no temporary piece")
        # .held1.TQX.tqxtmp-MACHINE-PID-0
        self.machine, pid, _ = names[0].split(".tqxtmp-", 1)[1].rsplit("-", 2)
        self.pid = int(pid)

    def end(self):
        self.pipe.close()
        self.proc.communicate(timeout=WAIT)
        shutil.rmtree(self.dir, True)


def gone_pid():
    """The id of a process that has ended."""
    proc = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"],
                          capture_output=True, check=True)
    return int(proc.stdout)


@unittest.skipUnless(IO_SHIM and os.path.exists(IO_SHIM), "no I/O shim built (TQX_IO_SHIM) on this system")
class ThroughTheShim(MatrixCase):
    """Read errors and the order of the disk calls, seen through a preloaded
    library that makes reading the input fail from a chosen offset and logs
    each fsync and rename."""

    @classmethod
    def setUpClass(cls):
        cls.big_dir = tempfile.mkdtemp(prefix="tqx_matrix_shim_")
        cls.normal_dir = os.path.join(cls.big_dir, "normal")
        os.mkdir(cls.normal_dir)
        cls.big = os.path.join(cls.normal_dir, "big.TQX")
        subprocess.run([sys.executable, MAKE_EXAMPLE, "--size", "8", cls.big], check=True, capture_output=True)
        run = Split(["--yes", "--quiet", "--size", "100", cls.big])
        assert run.code == 0, str(run)
        cls.normal = [read(p) for p in existing_pieces(cls.big)]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.big_dir, True)

    def log_lines(self, log):
        return read(log).decode().splitlines() if os.path.exists(log) else []

    def test_read_error_keeps_the_pieces_before_it_and_fails(self):
        size = os.path.getsize(self.big)
        cases = [
            ("at the start", 0),
            ("in the middle", size // 2 + 12345),
            ("near the end", size - 1000),
        ]
        for what, offset in cases:
            with self.subTest(what):
                folder = tempfile.mkdtemp(dir=self.dir)
                input_path = os.path.join(folder, "big.TQX")
                shutil.copy(self.big, input_path)
                log = os.path.join(self.dir, f"log-{offset}")
                run = Split(["--yes", "--quiet", "--size", "100", input_path],
                            env=shim_environment(log, fail_path=input_path, fail_at=offset))
                self.assertIn("fail ", "\n".join(self.log_lines(log)), "the shim made no read fail")
                self.assertEqual(run.code, 1, str(run))
                self.assertEqual(run.out, "")
                self.assertEqual(run.err, READ_ERROR + input_path + "\n")
                self.assertEqual(temp_files(folder), [])
                pieces = [read(p) for p in existing_pieces(input_path)]
                self.assert_only_pieces(folder, ["big.TQX"] + [f"big{n}.TQX" for n in range(1, len(pieces) + 1)])
                # The pieces written before the error are those of a normal run.
                self.assertLess(len(pieces), len(self.normal))
                self.assertEqual(pieces, self.normal[:len(pieces)])
                if offset > 0:
                    self.assertGreater(len(pieces), 0, "no piece was finished before the error")

    def test_a_piece_that_cannot_be_created_stops_the_run_at_every_thread_count(self):
        # With threads, a writer thread may create a piece after the run has
        # gone on to the next: the run must still stop there, as on one
        # thread, with the same messages and the same report.
        outcomes = set()
        for failing in (1, 5):
            for threads in ("1", "2", "4"):
                with self.subTest(failing=failing, threads=threads):
                    folder = tempfile.mkdtemp(dir=self.dir)
                    input_path = os.path.join(folder, "big.TQX")
                    shutil.copy(self.big, input_path)
                    log = os.path.join(self.dir, f"log-create-{failing}-{threads}")
                    report = os.path.join(folder, "report.json")
                    unnamed = unnamed_files_work(folder)
                    # New pieces are files without a name where the folder has
                    # them (the run's first such file tries the folder out):
                    # that create fails, and so does the temporary file made
                    # instead, as on a disk out of room.
                    run = Split(["--threads", threads, "--yes", "--quiet", "--size", "100", "--report", report,
                                 input_path],
                                env=shim_environment(log, fail_create=f"/.big{failing}.TQX.tqxtmp-",
                                                     fail_unnamed=failing + 1))
                    self.assertEqual(run.code, 1, str(run))
                    failed = [line for line in self.log_lines(log) if line.startswith("fail-create ")]
                    self.assertEqual([line.startswith(f"fail-create {folder}/.big{failing}.TQX.tqxtmp-")
                                      for line in failed], [False, True] if unnamed else [True], failed)
                    self.assertEqual(run.out, "")
                    self.assertTrue(run.err.startswith(
                        f"tqxsplit: cannot create a file beside {folder}/big{failing}.TQX: "
                        "No space left on device\n"), run.err)
                    self.assertEqual(temp_files(folder), [])
                    pieces = [read(p) for p in existing_pieces(input_path)]
                    self.assertEqual(pieces, self.normal[:failing - 1])
                    self.assert_only_pieces(folder, ["big.TQX", "report.json"] +
                                            [f"big{n}.TQX" for n in range(1, failing)])
                    outcomes.add((failing, run.err.replace(folder, "FOLDER"),
                                  read(report).decode().replace(folder, "FOLDER")))
        self.assertEqual(len(outcomes), 2, outcomes)

    def test_sync_flushes_each_piece_before_it_takes_its_name_and_the_folder_after(self):
        # A new piece is linked under its name (or, without unnamed files,
        # renamed), a piece that replaces one is renamed over it; with --sync
        # the file is flushed before, the folder after, piece by piece.
        written = {}
        for sync in (False, True):
            folder = os.path.realpath(tempfile.mkdtemp(dir=self.dir))
            input_path = os.path.join(folder, "big.TQX")
            shutil.copy(self.big, input_path)
            unnamed = unnamed_files_work(folder)
            for replacing in (False, True):
                with self.subTest(sync=sync, replacing=replacing):
                    log = os.path.join(self.dir, f"log-sync-{sync}-{replacing}")
                    args = ["--yes", "--quiet", "--size", "1000"] + (["--sync"] if sync else []) + [input_path]
                    run = Split(args, env=shim_environment(log))
                    self.assertEqual(run.code, 0, str(run))
                    pieces = existing_pieces(input_path)
                    self.assertGreater(len(pieces), 2)
                    written[sync, replacing] = [read(p) for p in pieces]
                    # Naming a file without a name under a temporary name
                    # (the folder tried out) puts no piece in place.
                    lines = [line for line in self.log_lines(log)
                             if not (line.startswith("link ") and ".tqxtmp-" in line.rsplit(" ", 1)[1])]
                    way = "link" if unnamed and not replacing else "rename"
                    expected = []
                    for piece in pieces:
                        placed = [line for line in lines if line.endswith(" " + piece)]
                        self.assertEqual(len(placed), 1, placed)
                        self.assertTrue(placed[0].startswith(way + " "), placed[0])
                        # The path of the file, as the log gives it, may hold spaces.
                        temporary = placed[0][len(way) + 1:-len(piece) - 1]
                        expected += [f"fsync {temporary}", placed[0], f"fsync {folder}"] if sync else placed
                    self.assertEqual(lines, expected)
        self.assertEqual(len(set(map(tuple, written.values()))), 1)

    def test_without_unnamed_files_every_piece_is_renamed_into_place(self):
        # No such files on the file system, or no way to name one (no /proc,
        # no privilege): the same pieces, through temporary files, silently.
        for setting in ("no_unnamed", "no_link"):
            for threads in ("1", "4"):
                with self.subTest(setting=setting, threads=threads):
                    folder = os.path.realpath(tempfile.mkdtemp(dir=self.dir))
                    input_path = os.path.join(folder, "big.TQX")
                    shutil.copy(self.big, input_path)
                    log = os.path.join(self.dir, f"log-{setting}-{threads}")
                    run = Split(["--threads", threads, "--yes", "--quiet", "--size", "100", input_path],
                                env=shim_environment(log, **{setting: 1}))
                    self.assertEqual(run.code, 0, str(run))
                    self.assertEqual(run.err, "")
                    self.assertEqual([read(p) for p in existing_pieces(input_path)], self.normal)
                    names = [f"big{n}.TQX" for n in range(1, len(self.normal) + 1)]
                    self.assert_only_pieces(folder, ["big.TQX"] + names)
                    placed = [line.rsplit(" ", 1)[1] for line in self.log_lines(log)
                              if line.startswith(("rename ", "link "))]
                    self.assertEqual(placed, [os.path.join(folder, name) for name in names])
                    self.assertFalse([line for line in self.log_lines(log) if line.startswith("link ")])

    def test_a_file_that_takes_a_piece_name_before_the_piece_is_replaced_by_it(self):
        # Between the look at a new piece's name and its link, another
        # program makes a file of that name: the piece replaces it, as a
        # piece renamed into place always did, and nothing else is left.
        folder = os.path.realpath(tempfile.mkdtemp(dir=self.dir))
        if not unnamed_files_work(folder):
            self.skipTest("no files without a name in " + folder)
        input_path = os.path.join(folder, "big.TQX")
        shutil.copy(self.big, input_path)
        log = os.path.join(self.dir, "log-appear")
        piece = os.path.join(folder, "big3.TQX")
        run = Split(["--yes", "--quiet", "--size", "100", input_path], env=shim_environment(log, appear="/big3.TQX"))
        self.assertEqual(run.code, 0, str(run))
        self.assertEqual(run.err, "")
        self.assertIn(f"appeared {piece}", self.log_lines(log))
        renamed = [line for line in self.log_lines(log) if line.startswith("rename ") and line.endswith(" " + piece)]
        self.assertEqual(len(renamed), 1, self.log_lines(log))
        self.assertEqual([read(p) for p in existing_pieces(input_path)], self.normal)
        self.assert_only_pieces(folder, ["big.TQX"] + [f"big{n}.TQX" for n in range(1, len(self.normal) + 1)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
