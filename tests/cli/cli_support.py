"""What the end-to-end tests of tqxsplit share: where the program and the
corpus are, running the program, and looking at the pieces it wrote.

CTest passes TQXSPLIT (the executable) and TQX_SHARED_DIR (the shared folder
with the corpus) in the environment; TQX_TEST_MODULES_DIR holds the test
modules built for the --module tests, TQX_IO_SHIM the I/O shim that holds a
call of a run until the test lets it go on (io_shim.Hold).

The Windows build runs the same tests under wine: its CTest sets
TQX_WINDOWS=1, TQXSPLIT and TQXCHECK to scripts that run tqxsplit.exe and
tqxcheck.exe through wine, and TQX_MODULE to the module beside them. Only
the cases marked @windows_too run there; the others are skipped.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reliability"))
from io_shim import Hold  # noqa: E402  (the shim's side of the tests, beside the shim)

TQXSPLIT = os.environ.get("TQXSPLIT", "tqxsplit")
TQXCHECK = os.environ.get("TQXCHECK", "tqxcheck")
SHARED_DIR = os.environ.get("TQX_SHARED_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared"))
CORPUS = os.path.join(SHARED_DIR, "corpus", "tqx")
MODULES_DIR = os.environ.get("TQX_TEST_MODULES_DIR", "")
# The example program of the checkout: 280 KB, six tool changes.
EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "bracket.TQX")
MAKE_EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                            "make_example.py")
# Long enough for a sanitized build on a busy machine with two processors;
# only a hung run takes it.
TIMEOUT = 600

COMPLETION = "Sectioning completed ...  %d files written\n"

WINDOWS = os.environ.get("TQX_WINDOWS") == "1"
# The module tqxsplit loads when --module is not given.
MODULE = os.environ.get("TQX_MODULE") or os.path.join(os.path.dirname(os.path.realpath(TQXSPLIT)),
                                                      "libtqxsection.so")


if WINDOWS:
    # Under wine, a program now and then fails to start when the machine is
    # busy: it exits 1 having written nothing at all. tqxsplit and tqxcheck
    # never do (every failure says why, on stderr), so such a run of either,
    # with its output captured and nothing to read from stdin, is run once
    # more, and the log says so.
    _run_once = subprocess.run

    def _run_again_after_a_failed_start(args, *rest, **options):
        result = _run_once(args, *rest, **options)
        if (isinstance(args, (list, tuple)) and args and args[0] in (TQXSPLIT, TQXCHECK)
                and result.returncode == 1 and not result.stdout and not result.stderr
                and options.get("stdout") == subprocess.PIPE and options.get("stderr") == subprocess.PIPE
                and options.get("stdin") in (None, subprocess.DEVNULL)):
            sys.stderr.write("under wine: %s exited 1 with no output (a failed start); run again\n"
                             % " ".join(str(arg) for arg in args))
            result = _run_once(args, *rest, **options)
        return result

    subprocess.run = _run_again_after_a_failed_start


def windows_too(test):
    """Marks a test (a method, or a whole class) that makes sense for the
    Windows build too: it runs under wine."""
    test.windows_too = True
    return test


def skip_unless_for_this_system(case):
    """Skips the test `case` under wine unless it is marked @windows_too."""
    method = getattr(case, case._testMethodName)
    if WINDOWS and not (getattr(method, "windows_too", False) or getattr(type(case), "windows_too", False)):
        case.skipTest("not a case for the Windows build")


def test_module(name):
    """The test module `name` (tqx_wrong_version_module, ...) built for this system."""
    return os.path.join(MODULES_DIR, ("lib%s.dll" if WINDOWS else "lib%s.so") % name)


# The longest command line Windows starts a program with, in characters.
WINDOWS_COMMAND_LINE = 32767


def fits_command_line(args):
    """Whether the arguments `args` fit on one command line of this system:
    on Windows thousands of pieces named one by one do not."""
    return not WINDOWS or sum(len(arg) + 3 for arg in args) < WINDOWS_COMMAND_LINE


# The separator the program puts between a folder and a name it joins.
SEPARATOR = "\\" if WINDOWS else "/"


def shown_path(path):
    """An absolute path as the program shows one it made itself: under wine
    on drive Z:, with backslashes."""
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


def corpus_file(name):
    """A file of the shared corpus; the test is skipped when the corpus is
    not beside the checkout."""
    if not os.path.isdir(CORPUS):
        raise unittest.SkipTest("no shared corpus at %s" % os.path.normpath(CORPUS))
    return os.path.join(CORPUS, name)


def run(args, cwd, timeout=TIMEOUT):
    """Runs tqxsplit without a terminal: stdin is empty, output captured."""
    return subprocess.run([TQXSPLIT] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          text=True)


def make_job(path, megabytes, seed=1):
    """Writes a realistic program of `megabytes` MB to `path` (the project's
    generator, deterministic from the seed)."""
    subprocess.run([sys.executable, MAKE_EXAMPLE, "--size", str(megabytes), "--seed", str(seed),
                    path], check=True, stdout=subprocess.DEVNULL)


def pieces(folder, stem):
    """The piece files of `stem` in `folder`, in number order."""
    found = []
    for path in glob.glob(os.path.join(glob.escape(folder), stem + "*.TQX")):
        number = os.path.basename(path)[len(stem):-len(".TQX")]
        if number.isdigit():
            found.append((int(number), path))
    return [path for _, path in sorted(found)]


def temporary_files(folder):
    return [name for name in os.listdir(folder) if ".tqxtmp-" in name]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def mixed_sets(input_name, names, other, numbers, apart):
    """The refusal of `input_name`, whose piece `names` (the first two) are
    pieces `numbers` (the first of them) of the program `other`, with the
    names `apart` (the first two) that --separator - gives."""
    return ("tqxsplit: %s: not split: its piece names %s, %s, ... are those of pieces %d, %d, ... of %s, "
            "another program: the two piece sets would mix; --separator keeps them apart: with "
            "--separator - they are %s, %s, ...\n" % (input_name, names[0], names[1], numbers, numbers + 1,
                                                     other, apart[0], apart[1]))


def mixed_sets_from(input_name, name, other, number, apart):
    """The same when the pieces of `input_name` from `name` on are named as
    pieces of `other`, `name` as its piece `number`."""
    return ("tqxsplit: %s: not split: its piece names from %s on are those of pieces of %s (%s is its "
            "piece %d), another program: the two piece sets would mix; --separator keeps them apart: "
            "with --separator - they are %s, %s, ...\n" % (input_name, name, other, name, number, apart[0],
                                                          apart[1]))


def same_sets(input_name, names, other):
    """The refusal of `input_name`, whose piece names (the first two) are
    those of the program `other`, whose name differs only in its extension."""
    return ("tqxsplit: %s: not split: its piece names %s, %s, ... are those of pieces 1, 2, ... of %s, "
            "another program: the two piece sets would mix; no --separator keeps them apart: write the "
            "pieces into another folder with --output-dir\n" % (input_name, names[0], names[1], other))


def without_size_warnings(stderr):
    """stderr without the warnings about pieces over the size or without
    input, for tests of other things."""
    return "".join(line for line in stderr.splitlines(keepends=True)
                   if not re.match(r"tqxsplit: warning: .*(over the size asked|covers no input record)",
                                   line))


def drill_holes(groups, holes):
    """A program that drills `groups` rows of `holes` holes with rapids and
    plunges only, the rows joined by one feed move: a piece can end only at
    those moves, so a row makes one piece however small the size, and the
    last piece (after the move that can end a piece at the end) copies no
    input record."""
    records = [("1050", "holes"), ("1011", "rows of holes"), ("1012", "test"),
               ("1013", "0 0 0 0 1 0 0 0"), ("1001", "1 1 0 0 0 7000 0 0 10 0 0 0 25 0 0 5 0 0 0 0"),
               ("0", "0 0 0 25 -1 0")]
    for row in range(groups):
        if row > 0:
            records.append(("1", "0 0 %.3f 1 100 0" % (row * 5.0 - 2.5)))
        y = "%.3f" % (row * 5.0)
        for hole in range(holes):
            x = "%.3f" % (hole * 1.27)
            records += [("0", "0 %s %s 1 -1 0" % (x, y)), ("1", "0 %s %s -1.5 50 0" % (x, y)),
                        ("1", "0 %s %s 1 50 0" % (x, y))]
    records += [("0", "0 0 0 25 -1 0"), ("1003", "0. 0. 5.")]
    return b"".join(("%s\r\n%s\r\n" % record).encode() for record in records)


def ends_with_end_record(data):
    """True when the last record of a piece is an end record (code 1003)."""
    lines = data.split(b"\r\n")
    return data.endswith(b"\r\n") and len(lines) >= 3 and lines[-3] == b"1003"


class FolderTest(unittest.TestCase):
    """A test with a fresh temporary folder of its own."""

    def setUp(self):
        skip_unless_for_this_system(self)
        self.folder = tempfile.mkdtemp(prefix="tqxsplit-cli-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def copy_example(self, as_name="bracket.TQX", folder=None):
        target = os.path.join(folder or self.folder, as_name)
        shutil.copyfile(EXAMPLE, target)
        return target

    def remove_pieces(self, stem, folder=None):
        for path in pieces(folder or self.folder, stem):
            os.remove(path)

    def copy_corpus(self, name, as_name=None, folder=None):
        target = os.path.join(folder or self.folder, as_name or name)
        shutil.copyfile(corpus_file(name), target)
        return target

    def assert_complete_pieces(self, folder, stem, count):
        """`count` pieces of `stem`, each closed with its end record, and no
        temporary file left."""
        found = pieces(folder, stem)
        self.assertEqual(len(found), count, found)
        for path in found:
            self.assertTrue(ends_with_end_record(read(path)), path)
        self.assertEqual(temporary_files(folder), [])
