"""End-to-end tests of --plan, --report, --preview and --verify through the
real tqxsplit, on the bundled example and on a generated 100 MB input.

CTest passes TQXSPLIT (the executable), TQX_SOURCE_DIR (the checkout) and
TQX_SHARED_DIR (the shared folder with the corpus) in the environment.
"""

import errno
import fcntl
import json
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import zlib

TQXSPLIT = os.environ.get("TQXSPLIT", "tqxsplit")
SOURCE_DIR = os.environ.get("TQX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SHARED_DIR = os.environ.get("TQX_SHARED_DIR", os.path.join(SOURCE_DIR, "..", "shared"))
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "bracket.TQX")
SCHEMA = os.path.join(SOURCE_DIR, "docs", "report.schema.json")
# The project's generator of realistic large programs: --size MB OUT.
MAKE_BIG = [os.path.join(SOURCE_DIR, "tools", "make_example.py"), "--size"]
# Long enough for a sanitized build on a busy machine with two processors;
# only a hung run takes it.
TIMEOUT = 600

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "reliability"))
from io_shim import Hold  # noqa: E402  (the shim's side of the tests, beside the shim)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "cli"))
# The cases marked for the Windows build (run under wine) and what tells them apart there.
from cli_support import (SEPARATOR, WINDOWS, shown_path, skip_unless_for_this_system,  # noqa: E402,F401
                         windows_too)
PALETTE = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
           "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"]

# One row of the plan's table: piece, bytes, input lines, records, tool(s),
# cut Z, why it starts, how it ends (may hold blanks), file, and its marks:
# "(exists)" for an existing file, "(over size)" and the like.
ROW = re.compile(r"^\s*(\d+)\s+(\d+)\s+(\d+-\d+|-)\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(.+?)\s+(\S+\.TQX)"
                 r"((?:  \([^)]*\))*)$")


def run(args, cwd, timeout=TIMEOUT):
    """Runs tqxsplit without a terminal: stdin is empty, output captured."""
    return subprocess.run([TQXSPLIT] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          text=True)


def plan_rows(stdout):
    rows = []
    for line in stdout.splitlines():
        match = ROW.match(line)
        if match:
            piece, size, lines, records, tools, cut, starts, ends, name, marks = match.groups()
            rows.append({"number": int(piece), "bytes": int(size), "lines": lines,
                         "records_copied": int(records), "tools": tools, "cut_z": float(cut),
                         "starts": starts, "ends": ends, "file": name, "exists": "(exists)" in marks})
    return rows


def json_rows(report, run_index=0):
    """The report's pieces in the shape of plan_rows."""
    rows = []
    for piece in report["runs"][run_index]["pieces"]:
        lines = piece["lines"]
        tools = ",".join(shorten(t) for t in piece["tools"]) or "-"
        ends = piece["ends"] if piece["ends"] not in ("end of input", "stopped") else \
            "%s (%s)" % (piece["ends"], piece["trailer"])
        rows.append({"number": piece["number"], "bytes": piece["bytes"],
                     "lines": "%d-%d" % (lines["first"], lines["last"]) if lines else "-",
                     "records_copied": piece["records_copied"], "tools": tools,
                     "cut_z": piece["cut_z"], "starts": piece["starts"], "ends": ends,
                     "file": piece["file"],
                     "exists": piece["existed"]})
    return rows


def shorten(number):
    return str(int(number)) if number == int(number) else repr(number)


def same_table(test, plan, report):
    test.assertEqual(len(plan), len(report))
    for p, r in zip(plan, report):
        for key in ("number", "bytes", "lines", "records_copied", "cut_z", "starts", "ends", "file"):
            test.assertEqual(p[key], r[key], (key, p, r))
        # The table shortens long tool lists; the report holds them whole.
        shown = p["tools"].rstrip(".").rstrip(",")
        test.assertTrue(r["tools"].startswith(shown), (p, r))


def listing(folder):
    return sorted(os.listdir(folder))


def read_png(path):
    """Width, height and rows of RGBA pixels of an 8-bit PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, colour = 8, b"", 0, 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            idat += body
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(line) if channels == 3 else
                    bytes(b for k, b in enumerate(line) if k % 4 != 3))
        previous = line
    return width, height, rows


def colour_counts(png, colours):
    """How many pixels of the PNG have each colour (exactly), and how many
    are not white."""
    width, height, rows = read_png(png)
    wanted = {bytes.fromhex(c[1:]): c for c in colours}
    counts = {c: 0 for c in colours}
    not_white = 0
    for row in rows:
        for x in range(width):
            pixel = row[3 * x:3 * x + 3]
            if pixel != b"\xff\xff\xff":
                not_white += 1
            if pixel in wanted:
                counts[wanted[pixel]] += 1
    return counts, not_white, width * height


def unread_bytes(pipe):
    """Bytes written to `pipe` that the other end has not read yet."""
    count = struct.pack("i", 0)
    return struct.unpack("i", fcntl.ioctl(pipe.fileno(), termios.FIONREAD, count))[0]


def interrupted_run(folder, args):
    """Runs tqxsplit ARGS piped.TQX on a 4 MB program that comes through a
    pipe, and presses Ctrl-C once the run has read the first 2.5 MB and
    waits for more of it (or is still at the last of those), then gives it
    0.8 MB more. The run reads ahead at most a dozen blocks of 64 KB (on one
    thread, it reads blocks of 1 MB), so by then it has gone through more
    than 1.5 MB, whatever the machine's speed; it stops within the 3.3 MB."""
    source = os.path.join(folder, "source.TQX")
    subprocess.run([sys.executable] + MAKE_BIG + ["4", source], check=True, stdout=subprocess.DEVNULL,
                   timeout=TIMEOUT)
    with open(source, "rb") as f:
        data = f.read()
    os.remove(source)
    fifo = os.path.join(folder, "piped.TQX")
    os.mkfifo(fifo)
    process = subprocess.Popen([TQXSPLIT] + args + ["piped.TQX"], cwd=folder,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    pipe = open(fifo, "wb")
    try:
        pipe.write(data[:2500000])
        pipe.flush()
        deadline = time.monotonic() + TIMEOUT
        while unread_bytes(pipe) > 0 and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.002)
        process.send_signal(signal.SIGINT)
        pipe.write(data[2500000:3300000])
    except BrokenPipeError:
        pass
    finally:
        try:
            pipe.close()
        except BrokenPipeError:
            pass
    stdout, stderr = process.communicate(timeout=TIMEOUT)
    return process.returncode, stdout, stderr


class InspectTest(unittest.TestCase):
    def setUp(self):
        skip_unless_for_this_system(self)
        self.folder = tempfile.mkdtemp(prefix="tqxsplit-inspect-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.input = os.path.join(self.folder, "bracket.TQX")
        shutil.copyfile(EXAMPLE, self.input)

    def path(self, name):
        return os.path.join(self.folder, name)


@windows_too
class PlanTest(InspectTest):
    def test_plan_writes_nothing_and_gives_the_figures_of_the_split(self):
        for size in ("50", "7.5"):
            with self.subTest(size=size):
                before = listing(self.folder)
                planned = run(["--plan", "-s", size, "bracket.TQX"], self.folder)
                self.assertEqual(planned.returncode, 0, planned.stderr)
                self.assertEqual(listing(self.folder), before)
                self.assertNotIn("files written", planned.stdout)
                plan = plan_rows(planned.stdout)
                self.assertGreater(len(plan), 1, planned.stdout)
                self.assertIn("%d pieces, %d bytes in all" % (len(plan), sum(r["bytes"] for r in plan)),
                              planned.stdout)
                split = run(["-y", "-s", size, "--report", "r.json", "bracket.TQX"], self.folder)
                self.assertEqual(split.returncode, 0, split.stderr)
                with open(self.path("r.json")) as f:
                    report = json.load(f)
                same_table(self, plan, json_rows(report))
                # And the report's figures are the pieces' own.
                for row in report["runs"][0]["pieces"]:
                    self.assertEqual(os.path.getsize(self.path(row["file"])), row["bytes"])
                self.assertEqual(plan[-1]["ends"], "end of input (retract)")
                for name in os.listdir(self.folder):
                    if name.startswith("bracket") and name != "bracket.TQX":
                        os.remove(self.path(name))

    def test_plan_asks_nothing_and_marks_existing_pieces(self):
        with open(self.path("bracket2.TQX"), "wb") as f:
            f.write(b"old\r\n")
        for overwrite in ([], ["-n"], ["-y"]):
            with self.subTest(overwrite=overwrite):
                planned = run(["--plan", "-s", "50"] + overwrite + ["bracket.TQX"], self.folder)
                self.assertEqual(planned.returncode, 0, planned.stderr)
                self.assertEqual(planned.stderr, "")
                rows = plan_rows(planned.stdout)
                self.assertEqual([r["exists"] for r in rows[:3]], [False, True, False])
                self.assertIn("1 of these files exists already", planned.stdout)
                self.assertEqual(listing(self.folder), ["bracket.TQX", "bracket2.TQX"])
                with open(self.path("bracket2.TQX"), "rb") as f:
                    self.assertEqual(f.read(), b"old\r\n")

    def test_an_interrupted_plan_shows_the_pieces_so_far_and_writes_nothing(self):
        returncode, stdout, stderr = interrupted_run(self.folder, ["--plan", "-s", "20"])
        self.assertEqual(returncode, 130, stderr)
        rows = plan_rows(stdout)
        self.assertGreater(len(rows), 50, stdout)
        self.assertLess(len(rows), 170, stdout)
        self.assertTrue(rows[-1]["ends"].startswith("stopped ("), rows[-1])
        self.assertTrue(all(r["ends"] == "retract" or r["ends"].startswith("at clearance")
                            or r["ends"] in ("drill cycle ended", "multi-axis") for r in rows[:-1]))
        self.assertIn("; the run stopped", stdout)
        self.assertEqual(listing(self.folder), ["bracket.TQX", "piped.TQX"])

    def test_plan_columns_stay_aligned_with_many_tools(self):
        def program(tools):
            records = [("1050", "tools")]
            for k, tool in enumerate(tools):
                records.append(("1001", "%s %s 0 0 0 1000 0 0 100 0 0 0 5 0 0 50 0 0" % (tool, tool)))
                records += [("0", "0 %d 0 5 -1 0" % k), ("1", "0 %d 0 -1 100 0" % k),
                            ("1", "0 %d 9 -1 100 0" % k)]
            return "".join("%s\r\n%s\r\n" % r for r in records).encode()

        # (tools of the program, the tool column of its one piece); the
        # bundled example has six tools.
        cases = [
            (None, "1,2,3,4,5,6"),
            (range(1, 8), "1,2,3,4,5,6,7"),   # once ran into the next column
            (range(1, 10), "1,2,3,4,5,6,..."),
            (range(101, 107), "101,102,103,..."),
            (["2.5", "1001"], "2.5,1001"),
        ]
        for tools, shown in cases:
            with self.subTest(tools=shown):
                name = "bracket.TQX"
                if tools is not None:
                    name = "tools.TQX"
                    with open(self.path(name), "wb") as f:
                        f.write(program(list(tools)))
                planned = run(["--plan", "-s", "1e35", name], self.folder)
                self.assertEqual(planned.returncode, 0, planned.stderr)
                lines = planned.stdout.splitlines()
                heading, row = lines[1], lines[2]
                self.assertEqual(plan_rows(planned.stdout)[0]["tools"], shown)
                # Each left-aligned column of the row starts where its heading does.
                for column in ("input lines", "tool", "cut at Z", "starts", "ends", "file"):
                    at = heading.index(column)
                    self.assertEqual(row[at - 1], " ", (column, row))
                    self.assertNotEqual(row[at], " ", (column, row))

    def test_usage_errors(self):
        shutil.copyfile(self.input, self.path("prog.nc"))
        os.link(self.path("prog.nc"), self.path("hard.json"))
        os.symlink("prog.nc", self.path("link.json"))
        os.symlink("old.TQX", self.path("to-toolpath.json"))
        os.mkdir(self.path("sub"))
        replace = "would replace it (see --help)\n"
        toolpath = ": a name ending in .TQX is a toolpath's, as every piece's is: give the %s another name"
        own = ": give each a place of its own (see --help)\n"
        cases = [
            (["--plan", "--verify", "-s", "5", "bracket.TQX"], "--plan writes none"),
            (["--preview", "p.svg", "-s", "5", "bracket.TQX", "bracket.TQX"], "one INPUT"),
            (["--verify"], "give INPUT"),
            (["--verify", "--report", "r.json", "bracket.TQX"], "give --size"),
            (["--report", "", "-s", "5", "bracket.TQX"], "--report"),
            (["--preview", "", "-s", "5", "bracket.TQX"], "--preview"),
            # A report or preview under the name of an input: the same file
            # by its path, by another spelling, through a link, or not yet
            # there.
            # Former bug: the input became a 2 KB JSON file, and the plan said
            # nothing was written.
            (["--plan", "-s", "100", "--report", "bracket.TQX", "bracket.TQX"],
             "tqxsplit: --report bracket.TQX names the input bracket.TQX: the report " + replace),
            (["-y", "-s", "100", "--report", "prog.nc", "bracket.TQX", "prog.nc"],
             "tqxsplit: --report prog.nc names the input prog.nc: the report " + replace),
            (["-y", "-s", "100", "--preview", "sub/../prog.nc", "prog.nc"],
             "tqxsplit: --preview sub/../prog.nc names the input prog.nc: the preview " + replace),
            (["-y", "-s", "100", "--report", "hard.json", "prog.nc"],
             "tqxsplit: --report hard.json names the input prog.nc: the report " + replace),
            (["-y", "-s", "100", "--report", "link.json", "prog.nc"],
             "tqxsplit: --report link.json names the input prog.nc: the report " + replace),
            (["-y", "-s", "100", "--report", "new.nc", "bracket.TQX", "new.nc"],
             "tqxsplit: --report new.nc names the input new.nc: the report " + replace),
            # Under a toolpath's name, in any letter case, or through a link
            # to one. Former bug: --preview put an SVG under a piece's name.
            (["-y", "-s", "100", "--preview", "bracket2.TQX", "bracket.TQX"],
             "tqxsplit: --preview bracket2.TQX" + toolpath % "preview" + " (see --help)\n"),
            (["--plan", "-s", "100", "--report", "r.tqx", "bracket.TQX"],
             "tqxsplit: --report r.tqx" + toolpath % "report" + " (see --help)\n"),
            (["--plan", "-s", "100", "--report", "sub/R.Tqx", "bracket.TQX"],
             "tqxsplit: --report sub/R.Tqx" + toolpath % "report" + " (see --help)\n"),
            (["--plan", "-s", "100", "--report", "to-toolpath.json", "bracket.TQX"],
             "tqxsplit: --report to-toolpath.json leads to old.TQX" + toolpath % "report" +
             " (see --help)\n"),
            # Both to one place.
            (["--plan", "-s", "100", "--report", "-", "--preview", "-", "bracket.TQX"],
             "tqxsplit: --report - and --preview - both write to standard output" + own),
            (["--plan", "-s", "100", "--report", "/dev/stdout", "--preview", "-", "bracket.TQX"],
             "tqxsplit: --report /dev/stdout and --preview - both write to standard output" + own),
            (["--plan", "-s", "100", "--report", "/dev/stderr", "--preview", "/dev/fd/2", "bracket.TQX"],
             "tqxsplit: --report /dev/stderr and --preview /dev/fd/2 both write to standard error" + own),
            (["--plan", "-s", "100", "--report", "out.json", "--preview", "./out.json", "bracket.TQX"],
             "tqxsplit: --report out.json and --preview ./out.json name the same file" + own),
        ]
        if WINDOWS:
            # The system's own names of its streams, and a link to a file
            # not yet there, are Unix's.
            cases = [(args, reason) for args, reason in cases
                     if not any(arg.startswith("/dev/") or arg == "to-toolpath.json" for arg in args)]
        before = {name: os.lstat(self.path(name)) for name in listing(self.folder)}
        for args, reason in cases:
            with self.subTest(args=args):
                result = run(args, self.folder)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(listing(self.folder), sorted(before))
                for name, status in before.items():
                    now = os.lstat(self.path(name))
                    self.assertEqual((now.st_ino, now.st_size, now.st_mtime_ns),
                                     (status.st_ino, status.st_size, status.st_mtime_ns), name)

    def test_help_tells_each_option(self):
        result = run(["--help"], self.folder)
        self.assertEqual(result.returncode, 0)
        for option in ("--plan", "--report", "--preview", "--verify", "tqxsplit --verify part.TQX"):
            self.assertIn(option, result.stdout)


@windows_too
class ReportTest(InspectTest):
    def validate(self, report):
        try:
            import jsonschema
        except ImportError:
            self.fail("python3-jsonschema is needed (tools/test.d/70-inspect.packages)")
        with open(SCHEMA) as f:
            jsonschema.validate(report, json.load(f))

    def test_report_of_a_split_a_plan_and_several_inputs_follows_the_schema(self):
        shutil.copyfile(self.input, self.path("second.TQX"))
        cases = [
            (["-y", "-s", "50", "--report", "r.json", "bracket.TQX"], False, 1),
            (["--plan", "-s", "50", "--report", "r.json", "bracket.TQX"], True, 1),
            (["-y", "-s", "90", "--report", "r.json", "bracket.TQX", "second.TQX"], False, 2),
        ]
        for args, plan, runs in cases:
            with self.subTest(args=args):
                result = run(args, self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.path("r.json")) as f:
                    report = json.load(f)
                self.validate(report)
                self.assertEqual(len(report["runs"]), runs)
                for entry in report["runs"]:
                    self.assertEqual(entry["plan"], plan)
                    self.assertEqual(entry["status"], "completed")
                    self.assertEqual(entry["input_bytes"], os.path.getsize(self.input))
                    pieces = entry["pieces"]
                    self.assertEqual([p["number"] for p in pieces], list(range(1, len(pieces) + 1)))
                    self.assertEqual(pieces[-1]["lines"]["last"], entry["input_lines"])
                    self.assertEqual(pieces[-1]["ends"], "end of input")
                    self.assertTrue(all(p["ends"] != "end of input" for p in pieces[:-1]))
                    self.assertEqual(sum(p["tool_changes"] > 0 for p in pieces), len(pieces))
                    # Whole numbers are integers: tool 1, not 1.0.
                    for p in pieces:
                        self.assertTrue(all(type(t) is int for t in p["tools"]), p["tools"])
                        if p["cut_z"] == int(p["cut_z"]):
                            self.assertIs(type(p["cut_z"]), int, p["cut_z"])
                    self.assertIs(type(entry["size_bytes"]), int)

    def test_report_counts_the_moves_dropped_as_the_check_does(self):
        # The run counts the moves dropped from what the host reads and
        # writes; tqxcheck finds the records dropped by its own reading of the
        # input and the pieces: the same moves, and the example's end record.
        tqxcheck = os.path.join(os.path.dirname(TQXSPLIT), "tqxcheck")
        # (the split's options, the check's)
        cases = [
            (["-s", "50"], []),
            (["-s", "50", "--tol", "0.5"], ["--tol", "0.5"]),
            (["-s", "20", "--tol", "0.2", "--by-tool"], ["--tol", "0.2", "--by-tool"]),
            (["-s", "50", "--tol", "0.5", "--at", "3001,9000"], ["--tol", "0.5"]),
            (["-s", "50", "--tol", "0.5", "--from", "5000"], ["--tol", "0.5", "--from", "5000"]),
            (["-s", "50", "--tol", "0.5", "--from", "20000"], ["--tol", "0.5", "--from", "20000"]),
            (["-s", "50", "--tol", "0.5", "--from", "3"], ["--tol", "0.5", "--from", "3"]),
        ]
        for options, check_options in cases:
            with self.subTest(options=options):
                for name in os.listdir(self.folder):
                    if name != "bracket.TQX":
                        os.remove(self.path(name))
                result = run(["-y", "--report", "r.json"] + options + ["bracket.TQX"], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.path("r.json")) as f:
                    report = json.load(f)
                self.validate(report)
                records = report["runs"][0]["input_records"]
                check = subprocess.run([tqxcheck] + check_options + ["bracket.TQX"], cwd=self.folder,
                                       capture_output=True, text=True, timeout=300)
                self.assertEqual(check.returncode, 0, check.stderr)
                dropped = int(re.search(r"(\d+) dropped", check.stdout).group(1))
                self.assertEqual(records["moves_dropped"], dropped - 1, check.stdout)
                self.assertEqual(records["records"], 10297)
                self.assertTrue(records["ends_with_end_record"])
                self.assertEqual((records["not_record_codes"], records["first_not_record_code"]), (0, None))

    def test_a_failed_run_is_reported_as_failed(self):
        result = run(["-y", "-s", "50", "--report", "r.json", "missing.TQX", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 1)
        with open(self.path("r.json")) as f:
            report = json.load(f)
        self.validate(report)
        self.assertEqual([(r["input"], r["status"]) for r in report["runs"]],
                         [("missing.TQX", "failed"), ("bracket.TQX", "completed")])
        self.assertEqual(report["runs"][0]["pieces"], [])

    def test_a_report_that_cannot_be_written_fails_the_call(self):
        result = run(["-y", "-s", "50", "--report", "missing/r.json", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("--report missing/r.json: cannot write it", result.stderr)
        self.assertTrue(os.path.exists(self.path("bracket1.TQX")))


class DrillCycleTest(unittest.TestCase):
    """A tapping program cut inside its drill cycles, and with --whole-drill-cycles:
    the plan's and the report's marks of the holes drilled again, the size
    warnings' reason, and the checks that know the rule."""

    TAPPING = os.path.join(SOURCE_DIR, "tests", "golden", "whole_drill_cycles", "part.TQX")
    TQXCHECK = os.path.join(os.path.dirname(TQXSPLIT), "tqxcheck")
    RE_DRILLS = ("2 pieces begin inside a drill cycle and re-drill the last hole drilled before them "
                 "(column re-drills): their header restates the cycle at that hole. Mostly harmless "
                 "for drilling, a hole drilled again can spoil a tapped thread or a reamed bore; "
                 "--whole-drill-cycles cuts outside drill cycles only.\n")

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tqxsplit-drill-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        shutil.copyfile(self.TAPPING, os.path.join(self.folder, "tap.TQX"))

    def check(self, *options):
        return subprocess.run([self.TQXCHECK] + list(options) + ["tap.TQX"], cwd=self.folder,
                              capture_output=True, text=True, timeout=TIMEOUT)

    def test_the_plan_and_the_report_mark_the_holes_drilled_again(self):
        planned = run(["--plan", "-s", "1", "--report", "r.json", "tap.TQX"], self.folder)
        self.assertEqual(planned.returncode, 0, planned.stderr)
        lines = planned.stdout.splitlines()
        self.assertEqual(lines[1].split(), ["piece", "bytes", "input", "lines", "records", "tool", "cut", "at",
                                            "Z", "starts", "ends", "re-drills", "file"])
        self.assertEqual([line.split()[-3:] for line in lines[2:5]],
                         [["ended", "-", "tap1.TQX"], ["X108", "Y84", "tap2.TQX"], ["X24", "Y120", "tap3.TQX"]])
        self.assertTrue(planned.stdout.endswith(self.RE_DRILLS), planned.stdout)
        with open(os.path.join(self.folder, "r.json")) as f:
            report = json.load(f)
        ReportTest.validate(self, report)
        self.assertEqual([p["re_drills"] for p in report["runs"][0]["pieces"]],
                         [None, {"x": 108, "y": 84, "z": -2.5}, {"x": 24, "y": 120, "z": -2.5}])

    def test_after_the_end_of_a_cycle_the_header_comes_back_over_its_last_hole_and_no_lower(self):
        # Line 109 is the 80 that ends the first cycle at the hole (192, 84),
        # line 111 the rapid off it: a cut at the 80, and a restart from the
        # rapid, begin over that hole at the clearance 5, with no move down.
        back_over = b"\r\n1001\r\n5 5 0 0 0 800 0 0 100. 0 192. 84. 5. 0. 0. 50. 0 0. \r\n0\r\n0 192. 84. 5. -1. 0.\r\n0\r\n0 0 0 5 -1 0\r\n"
        down = b"1\r\n0 192. 84. -2.5 0. 0.\r\n"
        for options, piece, check in [(["--at", "109"], "tap2.TQX", []),
                                      (["--from", "111"], "tap-from111-1.TQX", ["--from", "111"])]:
            with self.subTest(options=options):
                planned = run(["--plan", "-s", "1e35", "--report", "r.json"] + options + ["tap.TQX"], self.folder)
                self.assertEqual(planned.returncode, 0, planned.stderr)
                self.assertNotIn("re-drill", planned.stdout)
                with open(os.path.join(self.folder, "r.json")) as f:
                    report = json.load(f)
                ReportTest.validate(self, report)
                self.assertTrue(all(p["re_drills"] is None for p in report["runs"][0]["pieces"]))
                split = run(["-y", "-s", "1e35", "--verify"] + options + ["tap.TQX"], self.folder)
                self.assertEqual(split.returncode, 0, split.stderr)
                self.assertIn("OK: ", split.stdout)
                self.assertEqual(self.check(*check).returncode, 0)
                path = os.path.join(self.folder, piece)
                with open(path, "rb") as f:
                    data = f.read()
                self.assertIn(back_over, data)
                self.assertNotIn(down, data)
                # A header that moved down into the hole there is refused.
                with open(path, "wb") as f:
                    f.write(data.replace(b"0 192. 84. 5. -1. 0.\r\n", b"0 192. 84. 5. -1. 0.\r\n" + down, 1))
                refusal = ("%s:13: header: a move down into the last hole of the drill cycle that ended before "
                           "the cut: until a move has left that hole, the header stays at the height of its "
                           "rapid\n" % piece)
                checked = self.check(*check)
                self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (1, refusal))
                verified = run(["--verify"] + options + ["tap.TQX"], self.folder)
                self.assertEqual(verified.returncode, 1)
                self.assertIn("%s:13: " % piece, verified.stderr)
                self.assertIn("last hole of", verified.stderr)
        # With the rule the cut waits for the first place allowed after the move off the hole.
        planned = run(["--plan", "-s", "1e35", "--at", "109", "--whole-drill-cycles", "tap.TQX"], self.folder)
        self.assertEqual(planned.returncode, 0, planned.stderr)
        self.assertNotIn("re-drill", planned.stdout)
        self.assertRegex(planned.stdout, r"\n +1 +\d+  1-116 ")

    def test_whole_drill_cycles_cut_after_the_cycles_and_say_why_the_pieces_are_larger(self):
        planned = run(["--plan", "-s", "1", "--whole-drill-cycles", "--report", "r.json", "tap.TQX"],
                      self.folder)
        self.assertEqual(planned.returncode, 0, planned.stderr)
        self.assertNotIn("re-drill", planned.stdout)
        self.assertIn("\n2 pieces are over the size asked (1000 bytes) by more than 10%: no place to cut in "
                      "those stretches, inside drill cycles (--whole-drill-cycles).\n", planned.stdout)
        with open(os.path.join(self.folder, "r.json")) as f:
            report = json.load(f)
        ReportTest.validate(self, report)
        self.assertEqual([p["re_drills"] for p in report["runs"][0]["pieces"]], [None, None, None])
        split = run(["-y", "-s", "1", "--whole-drill-cycles", "--verify", "tap.TQX"], self.folder)
        self.assertEqual(split.returncode, 0, split.stderr)
        self.assertEqual(split.stderr,
                         "tqxsplit: warning: tap1.TQX is 1194 bytes, over the size asked (1000 bytes) by more "
                         "than 10%: no place to cut in that stretch, inside a drill cycle (--whole-drill-cycles)\n"
                         "tqxsplit: warning: tap2.TQX is 1149 bytes, over the size asked (1000 bytes) by more "
                         "than 10%: no place to cut in that stretch, inside a drill cycle (--whole-drill-cycles)\n")
        self.assertIn("OK: 3 pieces of tap.TQX", split.stdout)
        for options in ([], ["--whole-drill-cycles"]):
            with self.subTest(check=options):
                checked = self.check(*options)
                self.assertEqual(checked.returncode, 0, checked.stderr)
        limited = run(["-y", "-s", "1", "--max-size", "1.1", "--whole-drill-cycles", "tap.TQX"], self.folder)
        self.assertEqual(limited.returncode, 1)
        self.assertIn("tqxsplit: cannot put in place tap1.TQX: it is 1194 bytes, over the size limit of 1100 "
                      "bytes: no place to cut in that stretch, inside a drill cycle (--whole-drill-cycles)\n",
                      limited.stderr)
        planned = run(["--plan", "-s", "1", "--max-size", "1.1", "--whole-drill-cycles", "tap.TQX"], self.folder)
        self.assertEqual(planned.returncode, 1)
        self.assertIn("A split would stop at tap1.TQX: 1194 bytes, over --max-size (1100 bytes): no place to "
                      "cut in that stretch, inside a drill cycle (--whole-drill-cycles).\n", planned.stdout)

    def test_the_checks_with_the_rule_refuse_a_cut_inside_a_drill_cycle(self):
        split = run(["-y", "-s", "1", "tap.TQX"], self.folder)
        self.assertEqual(split.returncode, 0, split.stderr)
        self.assertEqual(self.check().returncode, 0)
        problem = ("tap2.TQX:1: header: the piece before was cut inside a drill cycle, where "
                   "--whole-drill-cycles allows no cut\n")
        checked = self.check("--whole-drill-cycles")
        self.assertEqual((checked.returncode, checked.stderr), (1, problem))
        verified = run(["--verify", "--whole-drill-cycles", "tap.TQX"], self.folder)
        self.assertEqual((verified.returncode, verified.stderr), (1, "tqxsplit: verify: " + problem))


@windows_too
class PreviewTest(InspectTest):
    def render(self, svg, png):
        subprocess.run(["rsvg-convert", svg, "-o", png], check=True, timeout=TIMEOUT)

    def test_preview_of_the_example_shows_every_piece(self):
        for mode in (["--plan"], ["-y"]):
            with self.subTest(mode=mode):
                result = run(mode + ["-s", "50", "--preview", "p.svg", "bracket.TQX"], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.path("p.svg")) as f:
                    svg = f.read()
                count = len(plan_rows(run(["--plan", "-s", "50", "bracket.TQX"], self.folder).stdout))
                self.assertGreater(count, 2)
                # Arcs as arcs, drill points as circles, rapids dashed, a marker
                # with its number at each split, a legend row for each piece.
                self.assertRegex(svg, r" A[\d.]+ [\d.]+ 0 [01] 1 ")   # clockwise
                self.assertRegex(svg, r" A[\d.]+ [\d.]+ 0 [01] 0 ")   # counter-clockwise
                self.assertIn("<circle", svg)
                self.assertIn('stroke-dasharray="5 4"', svg)
                for number in range(2, count + 1):
                    self.assertIn(">%d</text>" % number, svg)
                    self.assertIn("%d  bracket%d.TQX" % (number, number), svg)
                self.render(self.path("p.svg"), self.path("p.png"))
                counts, not_white, total = colour_counts(self.path("p.png"), PALETTE[:count])
                self.assertGreater(not_white, total // 50, "the picture is nearly blank")
                for colour, pixels in counts.items():
                    self.assertGreater(pixels, 50, "piece colour %s hardly appears" % colour)

    def test_a_preview_that_cannot_be_written_fails_the_call(self):
        result = run(["--plan", "-s", "50", "--preview", "missing/p.svg", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("--preview missing/p.svg: cannot write it", result.stderr)


class OutputPlaceTest(InspectTest):
    """Where --report and --preview write: stdout alone, an open descriptor,
    a device or FIFO in place, the file behind a symbolic link, a file."""

    PLAN = ["--plan", "-s", "50"]
    SPLIT = ["-y", "-s", "50"]

    def fresh_run(self, args, stdout=subprocess.PIPE, pass_fds=()):
        """Runs tqxsplit ARGS bracket.TQX with no piece of an earlier run
        about, so that every run's report is the same."""
        for name in os.listdir(self.folder):
            if re.match(r"bracket\d+\.TQX$", name):
                os.remove(self.path(name))
        return subprocess.run([TQXSPLIT] + args + ["bracket.TQX"], cwd=self.folder,
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                              text=True, timeout=TIMEOUT, pass_fds=pass_fds)

    def make_device(self, name, major, minor):
        """A character device node with the numbers of a system device; None
        when none can be made or opened here."""
        path = self.path(name)
        try:
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(major, minor))
            os.close(os.open(path, os.O_WRONLY))
        except OSError as error:
            if os.path.lexists(path):
                os.remove(path)
            return "no device node %d:%d to be had here: %s" % (major, minor, error.strerror)
        return None

    def read_fifo(self, path, into):
        """Reads the FIFO `path` to its end on a thread, into the list `into`."""
        def reader():
            with open(path) as fifo:
                into.append(fifo.read())
        thread = threading.Thread(target=reader, daemon=True)
        thread.start()
        return thread

    def test_each_place_gets_the_text_as_it_stands(self):
        no_device = self.make_device("full", 1, 7) or self.make_device("null", 1, 3)
        os.mkfifo(self.path("fifo"))
        with open(self.path("real.json"), "w") as f:
            f.write("old\n")
        os.symlink("real.json", self.path("link.json"))
        os.mkdir(self.path("sub"))
        os.symlink("sub/new.svg", self.path("dangling.svg"))
        os.symlink("full", self.path("to-full.json"))
        os.symlink("loop-b.json", self.path("loop-a.json"))
        os.symlink("loop-a.json", self.path("loop-b.json"))
        full = "cannot write it: No space left on device\n"
        # (mode, option, name, exit status, stderr, where the text lands).
        # In stderr, "normal" stands for what the run prints on stdout
        # otherwise (the plan's table, the completion line, the check's OK)
        # and "text" for the report or preview itself.
        cases = [
            # Standard output: the text alone, the rest on stderr.
            (self.PLAN, "--report", "-", 0, ["normal"], "stdout"),
            (self.SPLIT, "--report", "-", 0, ["normal"], "stdout"),
            (self.PLAN, "--preview", "-", 0, ["normal"], "stdout"),
            (self.SPLIT + ["--verify"], "--report", "/dev/stdout", 0, ["normal"], "stdout"),
            (self.PLAN, "--report", "-", 1, ["normal", "tqxsplit: --report -: " + full],
             "stdout on full"),
            # An open descriptor, written where it stands.
            (self.PLAN, "--report", "/dev/stderr", 0, ["text"], None),
            (self.PLAN, "--preview", "/dev/fd/{fd}", 0, [], "descriptor"),
            # Devices and FIFOs are written in place, never replaced.
            # Former bug: as root, /dev/full became a regular file.
            (self.PLAN, "--report", "full", 1, ["tqxsplit: --report full: " + full], "device"),
            (self.SPLIT, "--preview", "full", 1, ["tqxsplit: --preview full: " + full], "device"),
            (self.PLAN, "--report", "to-full.json", 1, ["tqxsplit: --report to-full.json: " + full],
             "device"),
            (self.PLAN, "--report", "null", 0, [], "device"),
            (self.PLAN, "--report", "fifo", 0, [], "fifo"),
            # A symbolic link: the file it leads to is replaced, the link stays.
            (self.PLAN, "--report", "link.json", 0, [], "real.json"),
            (self.PLAN, "--preview", "dangling.svg", 0, [], "sub/new.svg"),
            (self.PLAN, "--report", "loop-a.json", 1,
             ["tqxsplit: --report loop-a.json: cannot write it: Too many levels of symbolic links\n"],
             None),
            (self.SPLIT, "--report", "new.json", 0, [], "new.json"),
        ]
        normal, text = {}, {}
        for mode, option, name, status, told, lands in cases:
            with self.subTest(mode=mode, option=option, name=name, lands=lands):
                device = name if name in ("full", "null") else "full" if name == "to-full.json" \
                    else "stdout" if lands == "stdout on full" else None
                if device is not None and not os.path.exists(self.path("full" if device == "stdout"
                                                                       else device)):
                    self.skipTest(no_device)
                key = (tuple(mode), option)
                if key not in text:
                    normal[key] = self.fresh_run(mode).stdout
                    self.assertEqual(self.fresh_run(mode + [option, "reference"]).returncode, 0)
                    with open(self.path("reference")) as f:
                        text[key] = f.read()
                    os.remove(self.path("reference"))
                fifo, reader = [], None
                if lands == "fifo":
                    reader = self.read_fifo(self.path("fifo"), fifo)
                if lands == "descriptor":
                    descriptor = os.open(self.path("fd.out"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
                    inode = os.fstat(descriptor).st_ino
                    result = self.fresh_run(mode + [option, name.format(fd=descriptor)],
                                            pass_fds=(descriptor,))
                    os.close(descriptor)
                elif lands == "stdout on full":
                    with open(self.path("full"), "w") as out:
                        result = self.fresh_run(mode + [option, name], stdout=out)
                else:
                    result = self.fresh_run(mode + [option, name])
                self.assertEqual(result.returncode, status, result.stderr)
                parts = {"normal": normal[key], "text": text[key]}
                self.assertEqual(result.stderr, "".join(parts.get(t, t) for t in told))
                if lands == "stdout":
                    self.assertEqual(result.stdout, text[key])
                elif lands != "stdout on full":
                    self.assertEqual(result.stdout, normal[key])
                if lands == "descriptor":
                    self.assertEqual(os.stat(self.path("fd.out")).st_ino, inode)
                    with open(self.path("fd.out")) as f:
                        self.assertEqual(f.read(), text[key])
                if lands == "fifo":
                    # A writer that comes and goes lets a reader that got no
                    # writer see the end (the run did not open the FIFO);
                    # with no reader left, the reader has read to the end.
                    try:
                        os.close(os.open(self.path("fifo"), os.O_WRONLY | os.O_NONBLOCK))
                    except OSError as error:
                        if error.errno != errno.ENXIO:
                            raise
                    reader.join(timeout=TIMEOUT)
                    self.assertEqual(fifo, [text[key]])
                    self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("fifo")).st_mode))
                if device is not None and device != "stdout":
                    self.assertTrue(stat.S_ISCHR(os.lstat(self.path(device)).st_mode))
                if lands in ("real.json", "sub/new.svg", "new.json"):
                    with open(self.path(lands)) as f:
                        self.assertEqual(f.read(), text[key])
                    if name != lands:
                        self.assertTrue(os.path.islink(self.path(name)))
                        self.assertFalse(os.path.islink(self.path(lands)))
                for folder in (self.folder, self.path("sub")):
                    self.assertEqual([n for n in os.listdir(folder) if ".tqxtmp-" in n], [])


@windows_too
class VerifyTest(InspectTest):
    def split(self, size="50"):
        result = run(["-y", "-s", size, "--verify", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"OK: \d+ pieces of bracket.TQX stand on their own")
        return sorted((n for n in os.listdir(self.folder) if re.match(r"bracket\d+\.TQX$", n)),
                      key=lambda n: int(n[7:-4]))

    def edit(self, name, change):
        path = self.path(name)
        with open(path, "rb") as f:
            lines = f.read().split(b"\r\n")[:-1]
        lines = change(lines)
        with open(path, "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines))

    def test_verify_after_a_split_and_alone(self):
        names = self.split()
        self.assertGreater(len(names), 2)
        alone = run(["--verify", "bracket.TQX"], self.folder)
        self.assertEqual(alone.returncode, 0, alone.stderr)
        self.assertIn("OK: %d pieces" % len(names), alone.stdout)
        quiet = run(["--verify", "-q", "bracket.TQX"], self.folder)
        self.assertEqual((quiet.returncode, quiet.stdout), (0, ""))

    def test_pieces_left_from_an_earlier_split_fail_the_check(self):
        fine = self.split("20")
        self.assertGreater(len(fine), 7)
        left = "bracket7.TQX ... bracket%d.TQX (%d files)" % (len(fine), len(fine) - 6)
        # (options, stdout holds, stderr, exit status); each after a split into 6
        # pieces over the finer earlier one.
        cases = [
            (["--verify"], None,
             "tqxsplit: verify: bracket7.TQX: a piece left from an earlier split (%s)\n" % left, 1),
            (["-y", "-s", "50", "--verify"], "Sectioning completed ...  6 files written\n",
             "tqxsplit: verify: bracket7.TQX: a piece left from an earlier split (%s)\n" % left, 1),
            (["-y", "-s", "50", "--verify", "--clean"], "OK: 6 pieces of bracket.TQX",
             "tqxsplit: removed %s, left from an earlier split\n" % left, 0),
            (["--plan", "-s", "50"], "6 pieces, 280395 bytes in all; left from an earlier split: %s\n" % left,
             "", 0),
        ]
        for args, stdout, stderr, status in cases:
            with self.subTest(args=args):
                run(["-s", "20", "-y", "bracket.TQX"], self.folder)
                self.assertEqual(run(["-s", "50", "-y", "bracket.TQX"], self.folder).returncode, 0)
                result = run(args + ["bracket.TQX"], self.folder)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr, stderr)
                if stdout is None:
                    self.assertEqual(result.stdout, "")
                else:
                    self.assertIn(stdout, result.stdout)
        # A piece past a gap in the numbers is left over too; the report lists them.
        self.assertEqual(run(["-s", "50", "-y", "--clean", "bracket.TQX"], self.folder).returncode, 0)
        shutil.copyfile(self.path("bracket2.TQX"), self.path("bracket9.TQX"))
        result = run(["--verify", "bracket.TQX"], self.folder)
        self.assertEqual((result.returncode, result.stderr),
                         (1, "tqxsplit: verify: bracket9.TQX: a piece left from an earlier split\n"))
        result = run(["--plan", "-s", "50", "--report", "r.json", "bracket.TQX"], self.folder)
        with open(self.path("r.json")) as f:
            self.assertEqual(json.load(f)["runs"][0]["leftovers"], ["bracket9.TQX"])

    def test_verify_after_an_interrupted_split(self):
        # Interrupted as it puts piece 21 in place.
        big = self.path("big.TQX")
        subprocess.run([sys.executable] + MAKE_BIG + ["3", big], check=True, stdout=subprocess.DEVNULL,
                       timeout=TIMEOUT)
        hold = Hold(self, naming="big21.TQX")
        process = subprocess.Popen([TQXSPLIT, "-s", "1", "--verify", "big.TQX"], cwd=self.folder,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=hold.env)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        hold.wait(process)
        process.send_signal(signal.SIGINT)
        hold.release()
        stdout, stderr = process.communicate(timeout=TIMEOUT)
        self.assertEqual(process.returncode, 130, stderr)
        self.assertRegex(stdout, r"OK: \d+ pieces of big.TQX stand on their own")
        # Alone, the same pieces miss the rest of the input.
        alone = run(["--verify", "big.TQX"], self.folder)
        self.assertEqual(alone.returncode, 1)
        self.assertIn("is in no piece", alone.stderr)

    def test_verify_names_the_first_problem(self):
        def header_index(lines, code):
            return next(i for i in range(0, len(lines), 2) if lines[i] == code)

        def move_rapid(lines):
            i = header_index(lines, b"1001") + 2          # the header's rapid
            fields = lines[i + 1].split(b" ")
            fields[1] = b"999."
            lines[i + 1] = b" ".join(fields)
            return lines

        def restated_text(lines):
            lines[header_index(lines, b"1012") + 1] += b"x"
            return lines

        def copied_record(lines):
            i = len(lines) // 2 & ~1
            while lines[i] != b"1":
                i += 2
            lines[i + 1] += b"1"
            return lines

        cases = [
            ("bracket1.TQX", lambda lines: lines[:-2], r"bracket1.TQX:\d+: the piece does not end with an end record"),
            ("bracket2.TQX", lambda lines: lines[2:], r"bracket2.TQX:1: the piece does not start with the restated texts"),
            ("bracket2.TQX", lambda lines: [l for i, l in enumerate(lines) if i not in
                                            (header_index(lines, b"1001"), header_index(lines, b"1001") + 1)],
             r"bracket2.TQX:\d+: expected the restated tool change \(1001\)"),
            ("bracket2.TQX", move_rapid, r"bracket2.TQX:\d+: the restart moves end at X 999 .* but bracket1.TQX stopped at"),
            ("bracket3.TQX", restated_text, r"bracket3.TQX:\d+: header: expected the restated text 1012"),
            ("bracket2.TQX", lambda lines: lines[:40] + [b"1003", b"0. 0. 5."] + lines[40:],
             r"bracket2.TQX:41: an end record \(1003\) before the end of the piece"),
            ("bracket3.TQX", copied_record, r"bracket3.TQX:\d+: record .* is not"),
        ]
        names = self.split()
        originals = {}
        for name in names:
            with open(self.path(name), "rb") as f:
                originals[name] = f.read()
        for name, change, problem in cases:
            with self.subTest(problem=problem):
                self.edit(name, change)
                try:
                    result = run(["--verify", "bracket.TQX"], self.folder)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertEqual(result.stdout, "")
                    self.assertRegex(result.stderr, "^tqxsplit: verify: " + problem)
                    self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                finally:
                    with open(self.path(name), "wb") as f:
                        f.write(originals[name])

    def test_verify_without_pieces_or_input(self):
        cases = [
            ("other.TQX", "other.TQX: no pieces found beside the input"),
        ]
        shutil.copyfile(self.input, self.path("other.TQX"))
        for input_name, problem in cases:
            with self.subTest(input=input_name):
                result = run(["--verify", input_name], self.folder)
                self.assertEqual(result.returncode, 1)
                self.assertIn(problem, result.stderr)
        self.split()
        os.remove(self.input)
        result = run(["--verify", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("bracket.TQX: cannot read the file", result.stderr)


class BigInputTest(unittest.TestCase):
    """A 100 MB program: the plan, the preview, the report and the check all
    go through it in one pass each; the preview stays within its budget."""

    def test_plan_preview_report_and_verify_on_100_mb(self):
        folder = tempfile.mkdtemp(prefix="tqxsplit-inspect-big-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        big = os.path.join(folder, "big.TQX")
        subprocess.run([sys.executable] + MAKE_BIG + ["100", big], check=True, stdout=subprocess.DEVNULL,
                       timeout=TIMEOUT)
        planned = run(["--plan", "-s", "10000", "--preview", "big.svg", "big.TQX"], folder)
        self.assertEqual(planned.returncode, 0, planned.stderr)
        self.assertEqual(sorted(os.listdir(folder)), ["big.TQX", "big.svg"])
        plan = plan_rows(planned.stdout)
        self.assertGreaterEqual(len(plan), 10)
        with open(os.path.join(folder, "big.svg")) as f:
            svg = f.read()
        segments = len(re.findall(r" [LA]", svg)) + svg.count("<circle")
        self.assertLessEqual(segments, 200000)
        self.assertGreater(segments, 10000)
        png = os.path.join(folder, "big.png")
        subprocess.run(["rsvg-convert", os.path.join(folder, "big.svg"), "-o", png], check=True,
                       timeout=TIMEOUT)
        counts, not_white, total = colour_counts(png, PALETTE)
        for colour, pixels in counts.items():
            self.assertGreater(pixels, 10, "piece colour %s hardly appears" % colour)
        os.remove(png)
        split = run(["-y", "-s", "10000", "--report", "big.json", "--verify", "big.TQX"], folder)
        self.assertEqual(split.returncode, 0, split.stderr)
        self.assertIn("OK: %d pieces of big.TQX" % len(plan), split.stdout)
        with open(os.path.join(folder, "big.json")) as f:
            same_table(self, plan, json_rows(json.load(f)))


if __name__ == "__main__":
    unittest.main()
