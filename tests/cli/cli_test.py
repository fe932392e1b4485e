"""End-to-end tests of tqxsplit without a terminal: options, exit statuses,
messages, overwriting, several inputs, interrupts and module loading."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from cli_support import (COMPLETION, CORPUS, MODULE, SEPARATOR, TQXCHECK, TQXSPLIT, WINDOWS, FolderTest, Hold,
                         make_job, corpus_file, drill_holes, fits_command_line, without_size_warnings,
                         ends_with_end_record, mixed_sets, mixed_sets_from, pieces, read, run, same_sets,
                         shown_path, temporary_files, test_module, windows_too, write, TIMEOUT)

SMALL = "linuxcnc_mmount.TQX"          # 6.5 KB, 7 tool changes, drill cycles, arcs
MEDIUM = "camotics_botomata_bottom.TQX"  # 229 KB, 4 tool changes, arcs


@windows_too
class OptionTest(FolderTest):
    def test_usage_errors_exit_2_with_a_one_line_reason(self):
        cases = [
            ([], "no INPUT given and no terminal to ask for one"),
            (["--size", "0", "x.TQX"], "--size 0: the size must be from 1 to 1e35 KB"),
            (["--size", "0.999", "x.TQX"], "--size 0.999: the size must be from 1 to 1e35 KB"),
            (["--size", "1e36", "x.TQX"], "--size 1e36: the size must be from 1 to 1e35 KB"),
            (["--size", "-5", "x.TQX"], "--size -5: the size must be from 1 to 1e35 KB"),
            (["--size", "abc", "x.TQX"], "--size abc: not a number"),
            (["--size", "nan", "x.TQX"], "--size nan: not a number"),
            (["--size", "inf", "x.TQX"], "--size inf: not a number"),
            (["--size", "0x10", "x.TQX"], "--size 0x10: not a number"),
            (["--size", "1,5", "x.TQX"], "--size 1,5: not a number"),
            (["-s", "", "x.TQX"], "--size: the value is empty"),
            (["--tol", "abc", "x.TQX"], "--tol abc: not a finite number"),
            (["--tol", "inf", "x.TQX"], "--tol inf: not a finite number"),
            (["--tol", "-nan", "x.TQX"], "--tol -nan: not a finite number"),
            (["-y", "-n", "x.TQX"], "--yes and --no-clobber exclude each other"),
            (["--max-size", "0", "x.TQX"], "--max-size 0: the size must be from 1 to 1e35 KB"),
            (["--max-size", "abc", "x.TQX"], "--max-size abc: not a number"),
            (["-s", "10", "--max-size", "9.5", "x.TQX"],
             "--max-size 9.5 is below --size 10: every piece would be over it"),
            (["--bogus", "x.TQX"], "--bogus"),
            (["-s"], "--size"),
            # An empty value is refused however it is written.
            (["--size=", "x.TQX"], "--size: the value is empty"),
            (["--tol=", "x.TQX"], "--tol: the value is empty"),
            (["--tol", "", "x.TQX"], "--tol: the value is empty"),
            (["--max-size=", "x.TQX"], "--max-size: the value is empty"),
            (["-o", "", "x.TQX"], "--output-dir: the value is empty"),
            (["--module=", "x.TQX"], "--module: the value is empty"),
            # The last value of a repeated option counts.
            (["-s", "10", "-s", "0", "x.TQX"], "--size 0: the size must be from 1 to 1e35 KB"),
            (["--tol", "1e999", "x.TQX"], "--tol 1e999: not a finite number"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                result = run(args, self.folder)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("tqxsplit: "), result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(os.listdir(self.folder), [])

    def test_accepted_values_reach_the_run(self):
        # Each value is accepted; the run then splits the small file. A
        # tolerance so large drops every move, and the run says so.
        dropped = ("tqxsplit: warning: %s: 163 of 163 motion records were dropped as repeats of the "
                   "position within the tolerance -1e+300: check --tol\n")
        cases = [
            (["--size", "1"], ""),
            (["--size", "1e35"], ""),
            (["--size", "+2.5"], ""),
            (["-s", "2.5e0"], ""),
            (["--tol", "-0.001"], ""),
            (["--tol", "+1e-3"], ""),
            (["--tol=0"], ""),
            (["--tol", "-1e300"], dropped),
            (["--sync", "--size", "1"], ""),
        ]
        for args, warned in cases:
            with self.subTest(args=args):
                source = self.copy_corpus(SMALL, "part.TQX")
                self.remove_pieces("part")
                result = run(args + ["-y", source], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(without_size_warnings(result.stderr), warned.replace("%s", source))
                self.assertRegex(result.stdout, r"^Sectioning completed \.\.\.  \d+ files written\n$")

    def test_values_as_the_file_parser_reads_them(self):
        # (options, options that give the same pieces): a repeated option
        # takes its last value; --tol takes every number a toolpath line can
        # hold, an underflowing one as 0.
        cases = [
            (["-s", "100", "-s", "20"], ["-s", "20"]),
            (["-s", "20", "--tol", "1", "--tol", "0.0001"], ["-s", "20"]),
            (["-s", "20", "--tol", "1e-400"], ["-s", "20", "--tol", "0"]),
            (["-s", "20", "--tol", "5."], ["-s", "20", "--tol", "5"]),
            (["-s", "20", "--tol", ".5e1"], ["-s", "20", "--tol", "5"]),
            # --max-size without --size: the size 1 KB below it, at least 1 KB.
            (["--max-size", "50"], ["-s", "49"]),
            (["--max-size", "1.5"], ["-s", "1"]),
            (["--max-size", "50", "--max-size", "21"], ["-s", "20"]),
        ]
        source = self.copy_example("part.TQX")
        for args, same in cases:
            with self.subTest(args=args):
                got = []
                for options in (args, same):
                    self.remove_pieces("part")
                    result = run(options + [source], self.folder)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    got.append([read(path) for path in pieces(self.folder, "part")])
                self.assertEqual(got[0], got[1])

    def test_size_sets_where_pieces_end(self):
        source = self.copy_corpus(SMALL, "part.TQX")
        counts = {}
        for size in ("1", "2.5", "10"):
            for path in pieces(self.folder, "part"):
                os.remove(path)
            result = run(["-s", size, source], self.folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            counts[size] = len(pieces(self.folder, "part"))
            self.assertEqual(result.stdout, COMPLETION % counts[size])
            for path in pieces(self.folder, "part")[:-1]:
                # A piece ends after the first split point past the size less 50 bytes.
                self.assertGreater(len(read(path)), float(size) * 1000 - 50)
        self.assertGreater(counts["1"], counts["2.5"])
        self.assertGreater(counts["2.5"], counts["10"])
        # Without --size and without a terminal the size is 10 KB.
        for path in pieces(self.folder, "part"):
            os.remove(path)
        self.assertEqual(run([source], self.folder).stdout, COMPLETION % counts["10"])

    def test_help_explains_the_program(self):
        result = run(["--help"], self.folder)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, "")
        for text in ("Usage: tqxsplit [OPTIONS] [INPUT...]", "part1.TQX, part2.TQX",
                     "1 KB = 1000 bytes", "-s,--size KB", "-y,--yes", "-n,--no-clobber",
                     "--tol VALUE", "tolerance", "-q,--quiet", "--module PATH", "--version",
                     "Exit status", "  130  interrupted"):
            self.assertIn(text, result.stdout)
        self.assertEqual(run(["-h"], self.folder).stdout, result.stdout)

    def test_every_help_line_fits_80_columns(self):
        for program in (TQXSPLIT, TQXCHECK):
            with self.subTest(program=os.path.basename(program)):
                result = subprocess.run([program, "--help"], stdout=subprocess.PIPE, text=True,
                                        timeout=TIMEOUT)
                self.assertEqual(result.returncode, 0)
                self.assertGreater(result.stdout.count("\n"), 10)
                for line in result.stdout.splitlines():
                    self.assertLessEqual(len(line), 80, line)

    def test_version(self):
        result = run(["--version"], self.folder)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^tqxsplit \d+\.\d+\.\d+\nmodule interface version 1000\n"
                                        r"module %s\n$" % re.escape(shown_path(MODULE)))


@windows_too
class ExitStatusTest(FolderTest):
    def test_completed_run_prints_the_count_and_leaves_complete_pieces(self):
        source = self.copy_corpus(MEDIUM, "part.TQX")
        result = run(["-s", "50", source], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        count = len(pieces(self.folder, "part"))
        self.assertGreater(count, 2)
        self.assertEqual(result.stdout, COMPLETION % count)
        self.assert_complete_pieces(self.folder, "part", count)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         sorted(["part.TQX"] + ["part%d.TQX" % n for n in range(1, count + 1)]))

    def test_quiet_completed_run_prints_nothing(self):
        source = self.copy_corpus(MEDIUM, "part.TQX")
        loud = run(["-s", "50", source], self.folder)
        expected = [read(path) for path in pieces(self.folder, "part")]
        for path in pieces(self.folder, "part"):
            os.remove(path)
        for flag in ("-q", "--quiet"):
            with self.subTest(flag=flag):
                result = run([flag, "-y", "-s", "50", source], self.folder)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
                self.assertEqual([read(path) for path in pieces(self.folder, "part")], expected)
        self.assertEqual(loud.returncode, 0)

    def test_missing_input_is_named_and_fails(self):
        missing = os.path.join(self.folder, "no such part.TQX")
        for extra in ([], ["-q"]):
            with self.subTest(extra=extra):
                result = run(extra + [missing], self.folder)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr,
                                 "tqxsplit: Error - cannot open input file %s\n"
                                 "tqxsplit: cannot open %s: No such file or directory\n" % (missing, missing))
                self.assertEqual(os.listdir(self.folder), [])

    def test_existing_first_piece_is_kept_unless_agreed(self):
        # (options, piece replaced, exit status, note on stderr)
        cases = [
            (["-n"], False, 1, "part1.TQX exists. OK to overwrite? no (--no-clobber)\n"),
            (["--no-clobber"], False, 1, "part1.TQX exists. OK to overwrite? no (--no-clobber)\n"),
            ([], False, 1, "part1.TQX exists. OK to overwrite? no (no terminal to ask; --yes overwrites)\n"),
            (["-y"], True, 0, None),
            (["--yes"], True, 0, None),
        ]
        source = self.copy_corpus(SMALL, "part.TQX")
        first = os.path.join(self.folder, "part1.TQX")
        for options, replaced, status, note in cases:
            with self.subTest(options=options):
                for path in pieces(self.folder, "part"):
                    os.remove(path)
                write(first, b"old piece\r\n")
                result = run(options + ["-s", "1", source], self.folder)
                self.assertEqual(result.returncode, status, result.stderr)
                if replaced:
                    self.assertEqual(without_size_warnings(result.stderr), "")
                    self.assertTrue(ends_with_end_record(read(first)))
                    self.assertEqual(result.stdout, COMPLETION % len(pieces(self.folder, "part")))
                else:
                    self.assertEqual(result.stderr, "tqxsplit: " + os.path.join(self.folder, note) +
                                     "tqxsplit: %s was not split: no piece was written; %s is left "
                                     "from an earlier split\n" % (source, first))
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(read(first), b"old piece\r\n")
                    self.assertEqual(pieces(self.folder, "part"), [first])
                self.assertEqual(temporary_files(self.folder), [])

    def test_refused_later_piece_stops_the_run(self):
        source = self.copy_corpus(SMALL, "part.TQX")
        write(os.path.join(self.folder, "part3.TQX"), b"old piece\r\n")
        result = run(["-n", "-s", "1", source], self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(without_size_warnings(result.stderr),
                         "tqxsplit: {3} exists. OK to overwrite? no (--no-clobber)\n"
                         "tqxsplit: Warning - error accessing output file\n"
                         "tqxsplit: {0} was not split to its end: {1} and {2} are new; {3} is left "
                         "from an earlier split\n".format(
                             source, *[os.path.join(self.folder, "part%d.TQX" % n) for n in (1, 2, 3)]))
        found = pieces(self.folder, "part")
        self.assertEqual([os.path.basename(p) for p in found], ["part1.TQX", "part2.TQX", "part3.TQX"])
        self.assertTrue(ends_with_end_record(read(found[0])))
        self.assertTrue(ends_with_end_record(read(found[1])))
        self.assertEqual(read(found[2]), b"old piece\r\n")
        self.assertEqual(temporary_files(self.folder), [])

    def test_unwritable_piece_fails(self):
        if os.geteuid() == 0:
            self.skipTest("root writes into read-only folders")
        source = self.copy_corpus(SMALL, "part.TQX")
        os.chmod(self.folder, 0o555)
        self.addCleanup(os.chmod, self.folder, 0o755)
        result = run(["-s", "1", source], self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(pieces(self.folder, "part"), [])

    def test_piece_that_cannot_be_put_in_place_fails(self):
        # A folder standing under a piece name: the piece is written, but it
        # cannot take its name.
        source = self.copy_corpus(SMALL, "part.TQX")
        for number in (1, 2):
            with self.subTest(piece=number):
                for path in pieces(self.folder, "part"):
                    if os.path.isfile(path):
                        os.remove(path)
                blocked = os.path.join(self.folder, "part%d.TQX" % number)
                os.mkdir(blocked)
                result = run(["-y", "-s", "1", source], self.folder)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                # A folder under a piece name is no piece: it is not named as left over.
                told = "tqxsplit: cannot put in place %s: Is a directory\n" \
                       "tqxsplit: Warning - error accessing output file\n" % blocked
                if number > 1:
                    told += "tqxsplit: %s was not split to its end: %s is new\n" % (
                        source, os.path.join(self.folder, "part1.TQX"))
                self.assertEqual(result.stderr, told)
                found = pieces(self.folder, "part")
                self.assertEqual(len(found), number)
                for path in found[:-1]:
                    self.assertTrue(ends_with_end_record(read(path)), path)
                self.assertTrue(os.path.isdir(blocked))
                self.assertEqual(os.listdir(blocked), [])
                self.assertEqual(temporary_files(self.folder), [])
                os.rmdir(blocked)

    def test_several_inputs_run_on_after_a_failure(self):
        first = self.copy_corpus(SMALL, "a.TQX")
        second = self.copy_corpus(MEDIUM, "b.TQX")
        missing = os.path.join(self.folder, "missing.TQX")
        result = run(["-s", "20", first, missing, second], self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(without_size_warnings(result.stderr),
                         "tqxsplit: Error - cannot open input file %s\n"
                         "tqxsplit: cannot open %s: No such file or directory\n" % (missing, missing))
        count_a = len(pieces(self.folder, "a"))
        count_b = len(pieces(self.folder, "b"))
        self.assertEqual(result.stdout, COMPLETION % count_a + COMPLETION % count_b)
        self.assert_complete_pieces(self.folder, "a", count_a)
        self.assert_complete_pieces(self.folder, "b", count_b)


@windows_too
class PieceSetTest(FolderTest):
    """What a run says of the piece files beside those it wrote."""

    def test_pieces_left_from_an_earlier_split(self):
        # An earlier split at 50 KB left bracket1..6; then (options, extra
        # files, stderr, pieces standing afterwards, exit status).
        left_3 = "bracket4.TQX ... bracket6.TQX (3 files)"
        cases = [
            (["-y", "-s", "100"], [],
             "tqxsplit: warning: %s are left from an earlier split; --clean removes them\n" % left_3,
             [1, 2, 3, 4, 5, 6], 0),
            (["-y", "-s", "100", "--clean"], [],
             "tqxsplit: removed %s, left from an earlier split\n" % left_3, [1, 2, 3], 0),
            (["-y", "-s", "100", "--clean", "-q"], [], "", [1, 2, 3], 0),
            (["-y", "-s", "50"], [], "", [1, 2, 3, 4, 5, 6], 0),
            (["-y", "-s", "50"], ["bracket7.TQX"],
             "tqxsplit: warning: bracket7.TQX is left from an earlier split; --clean removes it\n",
             [1, 2, 3, 4, 5, 6, 7], 0),
            # Only files named as pieces are leftovers: past a gap too, but
            # no other number form, extension or stem, and no folder.
            (["-y", "-s", "1000", "--clean"],
             ["bracket12.TQX", "bracket07.TQX", "bracket-3.TQX", "bracket+4.TQX", "bracket5.tqx",
              "bracketx9.TQX", "bracket8.TQX/", "bracket 9.TQX"],
             "tqxsplit: removed bracket2.TQX ... bracket12.TQX (6 files), left from an earlier split\n",
             [1, 8], 0),
            # A failed run removes nothing, and says what the folder holds.
            (["-n", "-s", "100", "--clean"], [],
             "tqxsplit: bracket1.TQX exists. OK to overwrite? no (--no-clobber)\n"
             "tqxsplit: bracket.TQX was not split: no piece was written; bracket1.TQX ... "
             "bracket6.TQX (6 files) are left from an earlier split\n", [1, 2, 3, 4, 5, 6], 1),
        ]
        self.copy_example()
        for args, extra, stderr, standing, status in cases:
            # Where letter case does not count, bracket5.tqx is bracket5.TQX:
            # a Linux folder under wine holds both, a Windows one never.
            if WINDOWS:
                extra = [name for name in extra if name != "bracket5.tqx"]
            with self.subTest(args=args, extra=extra):
                for name in os.listdir(self.folder):
                    if name != "bracket.TQX":
                        path = os.path.join(self.folder, name)
                        os.rmdir(path) if os.path.isdir(path) else os.remove(path)
                self.assertEqual(run(["-s", "50", "bracket.TQX"], self.folder).returncode, 0)
                for name in extra:
                    if name.endswith("/"):
                        os.mkdir(os.path.join(self.folder, name))
                    else:
                        write(os.path.join(self.folder, name), b"old\r\n")
                result = run(args + ["bracket.TQX"], self.folder)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr, stderr)
                numbers = [re.fullmatch(r"bracket([1-9][0-9]*)\.TQX", name) for name in os.listdir(self.folder)]
                self.assertEqual(sorted(int(m.group(1)) for m in numbers if m), standing)
                for name in extra:
                    if name != "bracket12.TQX":
                        self.assertTrue(os.path.exists(os.path.join(self.folder, name)), name)


    def test_pieces_over_the_size_and_pieces_without_input(self):
        over = ("tqxsplit: warning: %s is %d bytes, over the size asked (%d bytes) by more than 10%%: "
                "no place to cut in that stretch\n")
        empty = ("tqxsplit: warning: %s (%d bytes) covers no input record: it holds only the "
                 "records the split adds\n")
        limit = ("tqxsplit: cannot put in place %s: it is %d bytes, over the size limit of %d bytes: "
                 "%s\ntqxsplit: Warning - error accessing output file\n")
        no_place = "no place to cut in that stretch"
        overshoot = ("the usual overshoot past the size took it over (%d bytes over 2 KB: the records up "
                     "to the place to cut, and the trailer): the size must be at least %d bytes lower, "
                     "%s KB or less")
        rows_warned = "".join(over % ("rows%d.TQX" % n, 3417 if n == 1 else 3452 if n == 2 else
                                      3574 if n == 3 else 3577, 1000) for n in range(1, 11))
        # (rows of holes, holes a row, options, stderr, pieces written, exit status)
        cases = [
            # One row: no place to cut at all, and the last piece gets nothing.
            (1, 300, ["-s", "2"], over % ("rows1.TQX", 25112, 2000) + empty % ("rows2.TQX", 165),
             2, 0),
            (1, 300, ["-s", "2", "--max-size", "30"],
             over % ("rows1.TQX", 25112, 2000) + empty % ("rows2.TQX", 165), 2, 0),
            # Over the hard limit: never put in place, the run stops there.
            (1, 300, ["-s", "2", "--max-size", "25.1"], limit % ("rows1.TQX", 25112, 25100, no_place),
             0, 1),
            (3, 100, ["-s", "2", "--max-size", "8.36"],
             limit % ("rows2.TQX", 8375, 8360, no_place) + over % ("rows1.TQX", 8340, 2000) +
             "tqxsplit: rows.TQX was not split to its end: rows1.TQX is new\n", 1, 1),
            # Over the hard limit by the usual overshoot past the size: said,
            # with how much lower the size must be (once always "no place to
            # cut"). 2.03 KB is 2030 bytes (once 2029).
            (3, 23, ["-s", "2", "--max-size", "2.03"],
             limit % ("rows1.TQX", 2040, 2030, overshoot % (40, 10, "1.99")), 0, 1),
            (3, 23, ["-s", "2", "--max-size", "2.1"],
             limit % ("rows3.TQX", 2116, 2100, overshoot % (116, 16, "1.984")) +
             "tqxsplit: rows.TQX was not split to its end: rows1.TQX and rows2.TQX are new\n", 2, 1),
            (3, 23, ["-s", "2", "--max-size", "2.1", "--threads", "1"],
             limit % ("rows3.TQX", 2116, 2100, overshoot % (116, 16, "1.984")) +
             "tqxsplit: rows.TQX was not split to its end: rows1.TQX and rows2.TQX are new\n", 2, 1),
            # --max-size alone sets the size 1 KB below it (once 10 KB): 2 KB
            # here, then 1.1 KB, where no place to cut came in time.
            (3, 23, ["--max-size", "3"], empty % ("rows4.TQX", 165), 4, 0),
            (3, 23, ["--max-size", "2.1"],
             limit % ("rows3.TQX", 2116, 2100, no_place) + over % ("rows1.TQX", 2040, 1100) +
             over % ("rows2.TQX", 2075, 1100) +
             "tqxsplit: rows.TQX was not split to its end: rows1.TQX and rows2.TQX are new\n", 2, 1),
            # Past ten pieces the rest are counted in one line.
            (12, 40, ["-s", "1"], rows_warned + "tqxsplit: warning: and 2 more pieces over the size "
             "asked by more than 10% (--plan or --report marks every piece over it)\n" +
             empty % ("rows13.TQX", 165), 13, 0),
            # Pieces 2 and 3 are over the size by the usual overshoot, 10% or
            # less: no warning (once every piece over the size was warned about).
            (4, 10, ["-s", "1"], over % ("rows1.TQX", 1795, 1000) + empty % ("rows4.TQX", 165), 4, 0),
            (4, 11, ["-s", "1"], empty % ("rows5.TQX", 165), 5, 0),
            # The size asked at the prompt counts as well as --size: 10 KB here.
            (1, 300, [], over % ("rows1.TQX", 25112, 10000) + empty % ("rows2.TQX", 165), 2, 0),
            # One piece for the whole input: nothing to say.
            (1, 100, ["-s", "10"], "", 1, 0),
        ]
        for rows, holes, args, stderr, count, status in cases:
            with self.subTest(rows=rows, holes=holes, args=args):
                self.remove_pieces("rows")
                write(os.path.join(self.folder, "rows.TQX"), drill_holes(rows, holes))
                result = run(args + ["rows.TQX"], self.folder)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr, stderr)
                self.assertEqual(len(pieces(self.folder, "rows")), count)
                self.assertEqual(temporary_files(self.folder), [])

    def test_plan_marks_pieces_over_the_size_and_without_input(self):
        # (rows of holes, holes a row, options, marks of the rows, closing
        # lines, exit status)
        far = "  (over size)"
        cases = [
            (1, 300, ["-s", "2"], [far, "  (no input record)"],
             "1 piece is over the size asked (2000 bytes) by more than 10%: no place to cut in that "
             "stretch.\n"
             "rows2.TQX covers no input record: it holds only the records the split adds.\n", 0),
            (1, 300, ["-s", "2", "--max-size", "25"], ["  (over --max-size)", "  (no input record)"],
             "rows2.TQX covers no input record: it holds only the records the split adds.\n"
             "A split would stop at rows1.TQX: 25112 bytes, over --max-size (25000 bytes): no place "
             "to cut in that stretch.\n", 1),
            (3, 23, ["-s", "2", "--max-size", "2.03"],
             ["  (over --max-size)"] * 3 + ["  (no input record)"],
             "rows4.TQX covers no input record: it holds only the records the split adds.\n"
             "A split would stop at rows1.TQX: 2040 bytes, over --max-size (2030 bytes): the usual "
             "overshoot past the size took it over (40 bytes over 2 KB: the records up to the place "
             "to cut, and the trailer): the size must be at least 10 bytes lower, 1.99 KB or less.\n", 1),
            (1, 300, ["-s", "2", "--max-size", "26"], [far, "  (no input record)"],
             "1 piece is over the size asked (2000 bytes) by more than 10%: no place to cut in that "
             "stretch.\n"
             "rows2.TQX covers no input record: it holds only the records the split adds.\n", 0),
            # Every piece over the size is marked; those 10% over or less are
            # told apart: the usual overshoot, not a stretch without a place to cut.
            (4, 10, ["-s", "1"], [far, far, far, "  (no input record)"],
             "1 piece is over the size asked (1000 bytes) by more than 10%: no place to cut in that "
             "stretch.\n"
             "2 pieces are over the size asked (1000 bytes) by 10% or less: the records up to the "
             "next place to cut.\n"
             "rows4.TQX covers no input record: it holds only the records the split adds.\n", 0),
        ]
        for rows, holes, args, marks, closing, status in cases:
            with self.subTest(rows=rows, holes=holes, args=args):
                write(os.path.join(self.folder, "rows.TQX"), drill_holes(rows, holes))
                result = run(["--plan"] + args + ["rows.TQX"], self.folder)
                self.assertEqual(result.returncode, status, result.stdout)
                self.assertEqual(result.stderr, "")
                lines = result.stdout.splitlines()
                for k, mark in enumerate(marks):
                    self.assertTrue(lines[2 + k].endswith("rows%d.TQX%s" % (k + 1, mark)), lines[2 + k])
                self.assertTrue(result.stdout.endswith(closing), result.stdout)
                self.assertEqual(sorted(os.listdir(self.folder)), ["rows.TQX"])

    def test_report_marks_pieces_over_the_size_and_without_input(self):
        # (rows of holes, holes a row, options, exit status, (over_size,
        # over_max_size, no_input_record) of each piece)
        cases = [
            (1, 300, ["--plan", "-s", "2", "--max-size", "25"], 1,
             [(True, True, False), (False, False, True)]),
            (1, 300, ["-y", "-s", "2"], 0, [(True, False, False), (False, False, True)]),
            (1, 300, ["-y", "-s", "30"], 0, [(False, False, False)]),
            # Over the size by 10% or less, unwarned, is marked too (pieces 2 and 3).
            (4, 10, ["-y", "-s", "1"], 0, [(True, False, False)] * 3 + [(False, False, True)]),
        ]
        for rows, holes, args, status, marks in cases:
            with self.subTest(rows=rows, holes=holes, args=args):
                write(os.path.join(self.folder, "rows.TQX"), drill_holes(rows, holes))
                result = run(args + ["--report", "r.json", "rows.TQX"], self.folder)
                self.assertEqual(result.returncode, status, result.stderr)
                with open(os.path.join(self.folder, "r.json")) as f:
                    entry = json.load(f)["runs"][0]
                self.assertEqual(entry["size_bytes"], float(args[args.index("-s") + 1]) * 1000)
                self.assertEqual([(p["over_size"], p["over_max_size"], p["no_input_record"])
                                  for p in entry["pieces"]], marks)


@windows_too
class SeveralInputsTest(FolderTest):
    def test_one_call_gives_the_pieces_of_separate_calls(self):
        names = [SMALL, MEDIUM, "pcb2gcode_easysdr_drill.TQX", SMALL]
        together = os.path.join(self.folder, "together")
        apart = os.path.join(self.folder, "apart")
        os.mkdir(together)
        os.mkdir(apart)
        inputs = []
        for index, name in enumerate(names):
            stem = "in%d" % index
            inputs.append(stem + ".TQX")
            self.copy_corpus(name, stem + ".TQX", together)
            self.copy_corpus(name, stem + ".TQX", apart)
        result = run(["-s", "3"] + inputs, together)
        self.assertEqual(result.returncode, 0, result.stderr)
        expected_stdout = ""
        for name in inputs:
            alone = run(["-s", "3", name], apart)
            self.assertEqual(alone.returncode, 0, alone.stderr)
            expected_stdout += alone.stdout
        self.assertEqual(result.stdout, expected_stdout)
        self.assertEqual(sorted(os.listdir(together)), sorted(os.listdir(apart)))
        for name in os.listdir(apart):
            self.assertEqual(read(os.path.join(together, name)), read(os.path.join(apart, name)), name)


class InterruptTest(unittest.TestCase):
    """Signals sent while an input is split into many small pieces: each run
    is held as it puts piece 21 in place (pieces 1 to 20 are there), the
    signals are sent, and the run goes on."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tqxsplit-interrupt-")
        cls.big = os.path.join(cls.folder, "big.TQX")
        make_job(cls.big, 5)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start_held(self, args, leftover=None):
        """tqxsplit ARGS, running and held as it names big21.TQX, with no
        piece in the folder before but `leftover`."""
        for path in pieces(self.folder, "big"):
            os.remove(path)
        if leftover:
            write(leftover, b"old\r\n")
        hold = Hold(self, naming="big21.TQX")
        process = subprocess.Popen([TQXSPLIT] + args, cwd=self.folder, env=hold.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        hold.wait(process)
        self.assertTrue(os.path.exists(os.path.join(self.folder, "big20.TQX")))
        return process, hold

    def split_and_signal(self, signals, extra=(), leftover=None):
        process, hold = self.start_held(["-s", "1"] + list(extra) + ["big.TQX"], leftover)
        for number in signals:
            process.send_signal(number)
        hold.release()
        stdout, stderr = process.communicate(timeout=TIMEOUT)
        return process.returncode, stdout, stderr

    def test_signal_ends_the_run_like_escape(self):
        cases = [
            [signal.SIGINT],
            # A second Ctrl-C must not cut the piece being written.
            [signal.SIGINT, signal.SIGINT],
            [signal.SIGTERM],
            [signal.SIGTERM, signal.SIGINT],
        ]
        for signals in cases:
            with self.subTest(signals=signals):
                status, stdout, stderr = self.split_and_signal(signals)
                self.assertEqual(status, 130, stderr)
                count = len(pieces(self.folder, "big"))
                # Where it stopped: the input line reached (a record's
                # parameter line) and the last piece.
                told = re.fullmatch(r"tqxsplit: interrupted at input line (\d+) of big.TQX: "
                                    r"big%d.TQX is the last piece written; the rest of the input "
                                    r"was not split\n" % count, without_size_warnings(stderr))
                self.assertIsNotNone(told, stderr)
                self.assertEqual(int(told.group(1)) % 2, 0)
                # Piece 21 was being put in place; the run stops soon after,
                # far from the end (the input gives thousands of pieces): the
                # pieces the writer had queued, at most a few hundred.
                self.assertGreaterEqual(count, 21)
                self.assertLess(count, 1000)
                self.assertEqual(stdout, COMPLETION % count)
                found = pieces(self.folder, "big")
                self.assertEqual(os.path.basename(found[-1]), "big%d.TQX" % count)
                for path in found:
                    self.assertTrue(ends_with_end_record(read(path)), path)
                self.assertEqual(temporary_files(self.folder), [])

    def test_interrupted_run_keeps_the_leftovers(self):
        # --clean never acts on a run that did not complete.
        leftover = os.path.join(self.folder, "big99999.TQX")
        status, _, stderr = self.split_and_signal([signal.SIGINT], ["--clean"], leftover)
        self.assertEqual(status, 130, stderr)
        self.assertIn("tqxsplit: warning: big99999.TQX is left from an earlier split\n", stderr)
        self.assertEqual(read(leftover), b"old\r\n")

    def test_interrupt_skips_the_further_inputs(self):
        second = os.path.join(self.folder, "second.TQX")
        shutil.copyfile(corpus_file(SMALL), second)
        self.addCleanup(os.remove, second)
        process, hold = self.start_held(["-q", "-s", "1", "big.TQX", "second.TQX"])
        process.send_signal(signal.SIGINT)
        hold.release()
        stdout, stderr = process.communicate(timeout=TIMEOUT)
        self.assertEqual(process.returncode, 130)
        self.assertEqual(stdout, "")
        self.assertRegex(without_size_warnings(stderr),
                         r"^tqxsplit: interrupted at input line \d+ of big.TQX: big\d+.TQX is the last "
                         r"piece written; the rest of the input was not split\n"
                         r"tqxsplit: interrupted; not split: 1 further input\(s\), from second.TQX\n$")
        self.assertEqual(pieces(self.folder, "second"), [])


@windows_too
class PipedInterruptTest(FolderTest):
    """Ctrl-C on a run whose input comes through a pipe, a piece's worth at
    a time: the pipe holds the run where the test wants it, on every system
    (under wine, SIGINT reaches the program as the console's Ctrl-C)."""

    def test_ctrl_c_stops_after_the_current_record_with_whole_pieces(self):
        source = os.path.join(self.folder, "source.TQX")
        make_job(source, 5)
        data = read(source)
        fifo = os.path.join(self.folder, "big.TQX")
        os.mkfifo(fifo)
        process = subprocess.Popen([TQXSPLIT, "-y", "-s", "1", "big.TQX"], cwd=self.folder,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        with open(fifo, "wb") as pipe:
            pipe.write(data[:100_000])
            pipe.flush()
            # The run is at the first pieces, and cannot go past what came.
            third = os.path.join(self.folder, "big3.TQX")
            deadline = time.monotonic() + TIMEOUT
            while not os.path.exists(third):
                self.assertIsNone(process.poll(), "the run ended before its third piece")
                self.assertLess(time.monotonic(), deadline, "no third piece")
                time.sleep(0.01)
            process.send_signal(signal.SIGINT)
            try:
                for at in range(100_000, len(data), 65536):
                    pipe.write(data[at:at + 65536])
                    pipe.flush()
            except BrokenPipeError:
                pass  # the run has ended and closed the input
        stdout, stderr = process.communicate(timeout=TIMEOUT)
        self.assertEqual(process.returncode, 130, stderr)
        count = len(pieces(self.folder, "big"))
        self.assertIsNotNone(re.fullmatch(r"tqxsplit: interrupted at input line \d+ of big.TQX: big%d.TQX is the "
                                          r"last piece written; the rest of the input was not split\n" % count,
                                          without_size_warnings(stderr)), stderr)
        self.assertEqual(stdout, COMPLETION % count)
        # The thousands of pieces of the whole input were not written.
        self.assertGreaterEqual(count, 3)
        self.assertLess(count, 1000)
        for path in pieces(self.folder, "big"):
            self.assertTrue(ends_with_end_record(read(path)), path)
        self.assertEqual(temporary_files(self.folder), [])


def windows_form(path):
    """`path` (absolute) as a Windows user types it: under wine on drive Z:,
    with backslashes."""
    return "Z:" + path.replace("/", "\\")


@windows_too
class PathTest(FolderTest):
    """Inputs and piece folders named every way a path is written: names
    with spaces, in Greek and in Chinese, a path over 260 characters, and on
    Windows backslashes, drive letters and a UNC path. Each split gives the
    pieces a split of the example in a plain folder gives, and --verify,
    --clean, --plan and tqxcheck find them by that name."""

    def unc_share(self):
        """The UNC name \\\\localhost\\SHARE of this test's folder: wine finds
        the share \\\\SERVER\\SHARE at dosdevices/unc/SERVER/SHARE of its prefix."""
        server = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "unc", "localhost")
        os.makedirs(server, exist_ok=True)
        share = os.path.basename(self.folder)
        os.symlink(self.folder, os.path.join(server, share))
        self.addCleanup(os.remove, os.path.join(server, share))
        return "\\\\localhost\\" + share

    def test_every_form_of_path_finds_and_writes_the_pieces(self):
        reference = os.path.join(self.folder, "reference")
        os.mkdir(reference)
        self.copy_example("bracket.TQX", reference)
        self.assertEqual(run(["-s", "50", "bracket.TQX"], reference).returncode, 0)
        expected = [read(path) for path in pieces(reference, "bracket")]
        long_folder = os.path.join(self.folder, *["folder-%d-of-a-path-over-260-characters" % n for n in range(8)])
        self.assertGreater(len(long_folder), 300)
        # (the input's file in the test's folder, the input as given, -o as
        # given or None, the piece folder in the test's folder)
        cases = [
            ("my part.TQX", "my part.TQX", None, ""),
            ("sub folder/my part.TQX", "sub folder/my part.TQX", None, "sub folder"),
            ("εξάρτημα.TQX", "εξάρτημα.TQX", None, ""),
            ("零件.TQX", "零件.TQX", "έξοδος 出口", "έξοδος 出口"),
            (os.path.join(long_folder, "part.TQX"), os.path.join(long_folder, "part.TQX"), None, long_folder),
        ]
        if WINDOWS:
            here = self.folder
            share = self.unc_share()
            cases += [
                ("sub/part.TQX", "sub\\part.TQX", None, "sub"),
                ("sub/part.TQX", "sub\\part.TQX", "sub\\..\\out", "out"),
                ("part.TQX", windows_form(os.path.join(here, "part.TQX")), windows_form(os.path.join(here, "out")),
                 "out"),
                ("零件.TQX", windows_form(os.path.join(long_folder, *[".."] * 8, "零件.TQX")), None, ""),
                (os.path.join(long_folder, "part.TQX"), windows_form(os.path.join(long_folder, "part.TQX")),
                 windows_form(os.path.join(long_folder, "out")), os.path.join(long_folder, "out")),
                ("sub/零件.TQX", share + "\\sub\\零件.TQX", None, "sub"),
                ("sub/part.TQX", share + "\\sub\\part.TQX", share + "\\out", "out"),
            ]
        for stored, given, out, piece_folder in cases:
            with self.subTest(given=given, output_dir=out):
                os.makedirs(os.path.dirname(os.path.join(self.folder, stored)), exist_ok=True)
                self.copy_example(os.path.join(self.folder, stored))
                folder = os.path.join(self.folder, piece_folder)
                os.makedirs(folder, exist_ok=True)
                stem = os.path.splitext(os.path.basename(stored))[0]
                # A leftover of an earlier split, for --clean.
                write(os.path.join(folder, stem + "9.TQX"), b"old\r\n")
                output = ["-o", out] if out else []
                result = run(["-y", "-s", "50", "--verify", "--clean"] + output + [given], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("OK: 6 pieces of ", result.stdout)
                self.assertIn("9.TQX, left from an earlier split", result.stderr)
                self.assertEqual([read(path) for path in pieces(folder, stem)], expected)
                self.assertEqual(temporary_files(folder), [])
                planned = run(["--plan", "-s", "50"] + output + [given], self.folder)
                self.assertEqual(planned.returncode, 0, planned.stderr)
                self.assertEqual(planned.stdout.count("(exists)"), 6, planned.stdout)
                # tqxcheck takes the pieces of another folder by name.
                named = []
                if out:
                    named = [out + SEPARATOR + "%s%d.TQX" % (stem, n) for n in range(1, 7)]
                checked = subprocess.run([TQXCHECK, given] + named, cwd=self.folder, stdin=subprocess.DEVNULL,
                                         capture_output=True, text=True, timeout=TIMEOUT)
                self.assertEqual(checked.returncode, 0, checked.stderr)
                self.assertTrue(checked.stdout.startswith("ok: 6 pieces;"), checked.stdout)
                self.remove_pieces(stem, folder)

    def test_a_path_the_system_cannot_reach_is_named_with_its_reason(self):
        cases = [("no folder/part.TQX", "No such file or directory")]
        if WINDOWS:
            cases += [("\\\\nowhere\\share\\part.TQX", "No such file or directory"),
                      ("Q:\\part.TQX", "No such file or directory")]
        for given, reason in cases:
            with self.subTest(given=given):
                result = run(["-y", "-s", "50", given], self.folder)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.endswith("tqxsplit: cannot open %s: %s\n" % (given, reason)),
                                result.stderr)


@windows_too
class InputTest(FolderTest):
    """Inputs that can't be opened, inputs whose pieces would collide, and
    pieces written into another folder."""

    def test_input_that_cannot_be_opened_gives_the_systems_reason(self):
        os.mkdir(os.path.join(self.folder, "folder.TQX"))
        locked = self.copy_example("locked.TQX")
        os.chmod(locked, 0)
        # (input, the system's reason)
        cases = [
            ("missing.TQX", "No such file or directory"),
            ("folder.TQX", "Is a directory"),
            ("locked.TQX", "Permission denied"),
        ]
        for name, reason in cases:
            with self.subTest(input=name):
                if name == "locked.TQX" and os.geteuid() == 0:
                    self.skipTest("root reads unreadable files")
                result = run([name], self.folder)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, "tqxsplit: Error - cannot open input file %s\n"
                                 "tqxsplit: cannot open %s: %s\n" % (name, name, reason))
                self.assertEqual(pieces(self.folder, name[:-4]), [])

    def test_inputs_with_the_same_piece_names_are_refused(self):
        self.copy_example("b.tqx")
        self.copy_example("b.nc")
        os.mkdir(os.path.join(self.folder, "sub"))
        self.copy_example(os.path.join("sub", "b.TQX"))
        # (inputs, stderr): the one that would replace the pieces of an input
        # split before it is not split, and the call fails. b.tqx and b.nc
        # are also programs whose pieces would mix with the other's: neither
        # is split, the message of two inputs first.
        cases = [
            (["b.tqx", "b.nc"],
             same_sets("b.tqx", ["b1.TQX", "b2.TQX"], "b.nc") +
             "tqxsplit: b.nc: not split: its pieces (b1.TQX, ...) would replace those of b.tqx, "
             "split before it\n" + same_sets("b.nc", ["b1.TQX", "b2.TQX"], "b.tqx")),
            (["b.tqx", "./b.nc"],
             same_sets("b.tqx", ["b1.TQX", "b2.TQX"], "b.nc") +
             "tqxsplit: ./b.nc: not split: its pieces (./b1.TQX, ...) would replace those of "
             "b.tqx, split before it\n" + same_sets("./b.nc", ["./b1.TQX", "./b2.TQX"], "./b.tqx")),
            (["b.tqx", "b.tqx"],
             same_sets("b.tqx", ["b1.TQX", "b2.TQX"], "b.nc") +
             "tqxsplit: b.tqx: not split: its pieces (b1.TQX, ...) would replace those of b.tqx, "
             "split before it\n" + same_sets("b.tqx", ["b1.TQX", "b2.TQX"], "b.nc")),
            (["sub/../b.nc", "b.tqx"],
             same_sets("sub/../b.nc", ["sub/../b1.TQX", "sub/../b2.TQX"], "sub/../b.tqx") +
             "tqxsplit: b.tqx: not split: its pieces (b1.TQX, ...) would replace those of "
             "sub/../b.nc, split before it\n" + same_sets("b.tqx", ["b1.TQX", "b2.TQX"], "b.nc")),
        ]
        for inputs, stderr in cases:
            with self.subTest(inputs=inputs):
                self.remove_pieces("b")
                result = run(["-s", "100"] + inputs + ["sub/b.TQX"], self.folder)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(without_size_warnings(result.stderr), stderr)
                self.assertEqual(result.stdout, COMPLETION % 3)
                self.assertEqual(len(pieces(self.folder, "b")), 0)
                self.assertEqual(len(pieces(os.path.join(self.folder, "sub"), "b")), 3)
                self.remove_pieces("b", os.path.join(self.folder, "sub"))
        # The same input twice, alone in its folder: split once.
        os.remove(os.path.join(self.folder, "b.nc"))
        result = run(["-s", "100", "b.tqx", "b.tqx"], self.folder)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(without_size_warnings(result.stderr),
                         "tqxsplit: b.tqx: not split: its pieces (b1.TQX, ...) would replace those of b.tqx, "
                         "split before it\n")
        self.assertEqual(result.stdout, COMPLETION % 3)
        self.assertEqual(len(pieces(self.folder, "b")), 3)

    def test_an_input_named_as_a_piece_of_another_is_refused(self):
        def files_under(folder):
            return sorted(os.path.join(at, name) for at, _, names in os.walk(folder) for name in names)

        def refused(piece, input_name, pieces_of):
            return ("tqxsplit: %s is named as a piece of %s (%s1.TQX, %s2.TQX, ...): splitting %s "
                    "could replace it; nothing was split\n" % (piece, input_name, pieces_of, pieces_of,
                                                               input_name))

        # (options and inputs, stderr, exit status), each in a folder of its
        # own holding those inputs. The name's form decides: how many pieces
        # a run writes is not known before it runs.
        def a1_mixed(a1, pieces_of, other):
            # a1.TQX, a piece of a.TQX beside it, would write a.TQX's pieces 11, 12, ...
            return mixed_sets(a1, [pieces_of + "11.TQX", pieces_of + "12.TQX"], other, 11,
                              [pieces_of + "1-1.TQX", pieces_of + "1-2.TQX"])

        cases = [
            # Former bug: with -y, splitting a.TQX replaced the input a1.TQX.
            # a1.TQX's pieces would also mix with a.TQX's: said after.
            (["-y", "a.TQX", "a1.TQX"], refused("a1.TQX", "a.TQX", "a") + a1_mixed("a1.TQX", "a", "a.TQX"), 1),
            (["-y", "a1.TQX", "a.TQX"], refused("a1.TQX", "a.TQX", "a") + a1_mixed("a1.TQX", "a", "a.TQX"), 1),
            (["a.nc", "a12.TQX"],
             refused("a12.TQX", "a.nc", "a") +
             mixed_sets("a12.TQX", ["a121.TQX", "a122.TQX"], "a.nc", 121, ["a12-1.TQX", "a12-2.TQX"]), 1),
            (["--plan", "a.TQX", "a1.TQX"],
             refused("a1.TQX", "a.TQX", "a") + a1_mixed("a1.TQX", "a", "a.TQX"), 1),
            (["-y", "sub/../a.TQX", "./a1.TQX"],
             refused("./a1.TQX", "sub/../a.TQX", "sub/../a") + a1_mixed("./a1.TQX", "./a", "./a.TQX"), 1),
            (["-y", "a.TQX", "here/a1.TQX"],
             refused("here/a1.TQX", "a.TQX", "a") + a1_mixed("here/a1.TQX", "here/a", "here/a.TQX"), 1),
            (["-y", "-o", "out", "a.TQX", "out/a7.TQX"], refused("out/a7.TQX", "a.TQX", "out" + SEPARATOR + "a"), 1),
            (["-y", "a.TQX", "a1.TQX", "a12.TQX"],
             refused("a1.TQX", "a.TQX", "a") + refused("a12.TQX", "a.TQX", "a") +
             refused("a12.TQX", "a1.TQX", "a1") + a1_mixed("a1.TQX", "a", "a.TQX") +
             mixed_sets("a12.TQX", ["a121.TQX", "a122.TQX"], "a.TQX", 121, ["a12-1.TQX", "a12-2.TQX"]), 1),
            # Not a piece's name where the system tells letter case apart,
            # but the other's program: the piece sets would mix, a.TQX's
            # from its piece 11 on. Where it does not (Windows), a piece's
            # name as a1.TQX is.
            (["-y", "a.TQX", "a1.tqx"],
             refused("a1.tqx", "a.TQX", "a") + a1_mixed("a1.tqx", "a", "a.TQX") if WINDOWS else
             mixed_sets_from("a.TQX", "a11.TQX", "a1.tqx", 1, ["a-1.TQX", "a-2.TQX"]) +
             a1_mixed("a1.tqx", "a", "a.TQX"), 1),
            # Not a piece's name: another folder, number or stem.
            (["-y", "-o", "out", "a.TQX", "a1.TQX"], "", 0),
            (["-y", "a.TQX", "a01.TQX"], "", 0),
            (["-y", "a.TQX", "ab1.TQX"], "", 0),
        ]
        for number, (args, stderr, status) in enumerate(cases):
            with self.subTest(args=args):
                folder = os.path.join(self.folder, str(number))
                os.makedirs(os.path.join(folder, "sub"))
                os.mkdir(os.path.join(folder, "out"))
                os.symlink(".", os.path.join(folder, "here"))
                inputs = [os.path.normpath(arg) for arg in args if arg.endswith((".TQX", ".tqx", ".nc"))]
                for name in inputs:
                    self.copy_example(name, folder)
                before = {path: read(path) for path in files_under(folder)}
                result = run(["-s", "100"] + args, folder)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(without_size_warnings(result.stderr), stderr)
                if status != 0:
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(files_under(folder), sorted(before))
                else:
                    self.assertEqual(result.stdout, COMPLETION % 3 + COMPLETION % 3)
                for path, data in before.items():
                    self.assertEqual(read(path), data, path)

    def test_output_dir_takes_the_pieces(self):
        self.copy_example()
        out = os.path.join(self.folder, "out")
        os.mkdir(out)
        beside = os.path.join(self.folder, "beside")
        os.mkdir(beside)
        self.copy_example(folder=beside)
        self.assertEqual(run(["-s", "50", "bracket.TQX"], beside).returncode, 0)
        expected = [read(path) for path in pieces(beside, "bracket")]
        # (options, exit status, stderr)
        cases = [
            (["-s", "50", "-o", "out"], 0, ""),
            (["-s", "50", "--output-dir=out/"], 0, ""),
            (["--verify", "-o", "out"], 0, ""),
            # The leftovers are those in the folder the pieces go to.
            (["-y", "-s", "100", "-o", "out", "--clean"], 0,
             "tqxsplit: removed out{0}bracket4.TQX ... out{0}bracket6.TQX (3 files), left from an "
             "earlier split\n".format(SEPARATOR)),
            (["-s", "50", "-o", "missing"], 1, "tqxsplit: --output-dir missing: No such file or directory\n"),
            (["-s", "50", "-o", "bracket.TQX"], 1, "tqxsplit: --output-dir bracket.TQX: not a folder\n"),
        ]
        for args, status, stderr in cases:
            with self.subTest(args=args):
                # A split starts afresh; the check and --clean take what the one before wrote.
                if "-s" in args and "--clean" not in args:
                    self.remove_pieces("bracket", out)
                result = run(args + ["bracket.TQX"], self.folder)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(without_size_warnings(result.stderr), stderr)
                self.assertEqual(pieces(self.folder, "bracket"), [])
                if status == 0 and "-s" in args and "--clean" not in args:
                    self.assertEqual([read(path) for path in pieces(out, "bracket")], expected)
                self.assertEqual(temporary_files(out), [])

    def test_a_result_that_cannot_be_written_fails(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full to write to")
        self.copy_example()
        # (options): each writes its result to stdout, here a full disk.
        cases = [["--plan", "-s", "50"], ["-y", "-s", "50"], ["--verify"], ["--help"], ["--version"]]
        for args in cases:
            with self.subTest(args=args):
                with open("/dev/full", "w") as full:
                    result = subprocess.run([TQXSPLIT] + args + ["bracket.TQX"], cwd=self.folder,
                                            stdin=subprocess.DEVNULL, stdout=full,
                                            stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stderr.endswith(
                    "tqxsplit: write error on standard output: No space left on device\n"), result.stderr)


def tqxcheck(args, cwd):
    return subprocess.run([TQXCHECK] + list(args), cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)


def toolpath_files(folder):
    return sorted(name for name in os.listdir(folder) if name.upper().endswith(".TQX"))


@windows_too
class PieceNamesTest(FolderTest):
    """--digits and --separator: the names written, found again and checked,
    and the refusal of names that belong to another program's pieces."""

    def test_names_are_written_found_and_checked_in_every_form(self):
        # (options, the pieces of bracket.TQX at -s 100, in number order)
        cases = [
            ([], ["bracket1.TQX", "bracket2.TQX", "bracket3.TQX"]),
            (["--digits", "3"], ["bracket001.TQX", "bracket002.TQX", "bracket003.TQX"]),
            (["--digits", "1"], ["bracket1.TQX", "bracket2.TQX", "bracket3.TQX"]),
            (["--separator", "-"], ["bracket-1.TQX", "bracket-2.TQX", "bracket-3.TQX"]),
            (["--digits", "2", "--separator", "_p."], ["bracket_p.01.TQX", "bracket_p.02.TQX", "bracket_p.03.TQX"]),
            (["--separator", "Part"], ["bracketPart1.TQX", "bracketPart2.TQX", "bracketPart3.TQX"]),
            # A restart program keeps its own infix; its number is padded.
            (["--from", "2001", "--digits", "2"],
             ["bracket-from2001-01.TQX", "bracket-from2001-02.TQX", "bracket-from2001-03.TQX"]),
            (["--from", "2001", "--separator", "_", "--digits", "9"],
             ["bracket-from2001-000000001.TQX", "bracket-from2001-000000002.TQX", "bracket-from2001-000000003.TQX"]),
        ]
        self.copy_example()
        for options, names in cases:
            with self.subTest(options=options):
                for name in toolpath_files(self.folder):
                    if name != "bracket.TQX":
                        os.remove(os.path.join(self.folder, name))
                result = run(["-s", "100"] + options + ["bracket.TQX"], self.folder)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(result.stdout, COMPLETION % 3)
                self.assertEqual(toolpath_files(self.folder), sorted(names + ["bracket.TQX"]))
                # The plan and the report name them so, and mark them existing.
                result = run(["-s", "100", "--plan", "--report", "plan.json"] + options + ["bracket.TQX"],
                             self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                for name in names:
                    self.assertIn(" %s  (exists)\n" % name, result.stdout)
                with open(os.path.join(self.folder, "plan.json")) as f:
                    report = json.load(f)
                self.assertEqual([piece["file"] for piece in report["runs"][0]["pieces"]], names)
                self.assertEqual([piece["existed"] for piece in report["runs"][0]["pieces"]], [True] * 3)
                # --verify without --size finds them by the same options.
                result = run(["--verify"] + options + ["bracket.TQX"], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("OK: 3 pieces of bracket.TQX", result.stdout)
                # So does tqxcheck, and it takes them in any order.
                for pieces_given in ([], list(reversed(names)), [names[1], names[0], names[2]]):
                    result = tqxcheck(options + ["bracket.TQX"] + pieces_given, self.folder)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(result.stdout.startswith("ok: 3 pieces;"), result.stdout)

    def test_names_of_programs_whose_names_end_in_digits(self):
        # (input, options, its pieces at -s 100): the names of the issue,
        # with any extension in any letter case, or none.
        cases = [
            ("OP10.TQX", [], ["OP101.TQX", "OP102.TQX", "OP103.TQX"]),
            ("OP10.TQX", ["--separator", "-"], ["OP10-1.TQX", "OP10-2.TQX", "OP10-3.TQX"]),
            ("O1234.nc", [], ["O12341.TQX", "O12342.TQX", "O12343.TQX"]),
            ("O1234.nc", ["--separator", "_", "--digits", "2"], ["O1234_01.TQX", "O1234_02.TQX", "O1234_03.TQX"]),
            ("O1234.NC", ["--separator", "-"], ["O1234-1.TQX", "O1234-2.TQX", "O1234-3.TQX"]),
            ("O1234.tqx", ["--separator", "-"], ["O1234-1.TQX", "O1234-2.TQX", "O1234-3.TQX"]),
            ("O1234", ["--separator", "-"], ["O1234-1.TQX", "O1234-2.TQX", "O1234-3.TQX"]),
        ]
        for number, (input_name, options, names) in enumerate(cases):
            with self.subTest(input=input_name, options=options):
                folder = os.path.join(self.folder, str(number))
                os.mkdir(folder)
                self.copy_example(input_name, folder)
                result = run(["-s", "100"] + options + [input_name], folder)
                self.assertEqual((result.returncode, result.stderr, result.stdout), (0, "", COMPLETION % 3))
                self.assertEqual(sorted(os.listdir(folder)), sorted(names + [input_name]))
                result = run(["--verify"] + options + [input_name], folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                result = tqxcheck(options + [input_name] + list(reversed(names)), folder)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_piece_split_again_with_a_separator_stands_apart(self):
        # The re-split of the issue: a piece of bracket.TQX too large for
        # the machine, split again as the refusal advises.
        self.copy_example()
        self.assertEqual(run(["-s", "100", "bracket.TQX"], self.folder).returncode, 0)
        whole = {name: read(os.path.join(self.folder, name)) for name in toolpath_files(self.folder)}
        result = run(["-y", "-s", "5", "bracket1.TQX"], self.folder)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(toolpath_files(self.folder), sorted(whole))
        result = run(["-s", "5", "--separator", "-", "--plan", "bracket1.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        planned = re.findall(r" (bracket1-\d+\.TQX)\n", result.stdout)
        self.assertGreater(len(planned), 10)
        self.assertEqual(planned, ["bracket1-%d.TQX" % n for n in range(1, len(planned) + 1)])
        result = run(["-s", "5", "--separator", "-", "bracket1.TQX"], self.folder)
        self.assertEqual((result.returncode, result.stdout), (0, COMPLETION % len(planned)), result.stderr)
        self.assertEqual(toolpath_files(self.folder), sorted(list(whole) + planned))
        for name, data in whole.items():
            self.assertEqual(read(os.path.join(self.folder, name)), data, name)
        # Each set checks on its own, the new one in the order of a glob.
        for args in (["--verify", "bracket.TQX"], ["--verify", "--separator", "-", "bracket1.TQX"]):
            result = run(args, self.folder)
            self.assertEqual(result.returncode, 0, result.stderr)
        result = tqxcheck(["bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = tqxcheck(["--separator", "-", "bracket1.TQX"] + sorted(planned), self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("ok: %d pieces;" % len(planned)), result.stdout)

    def test_checks_without_the_options_do_not_take_the_pieces(self):
        self.copy_example()
        result = run(["-s", "100", "--digits", "2", "--separator", "-", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        # Without the options the pieces are not found ...
        result = run(["--verify", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "tqxsplit: verify: bracket.TQX: no pieces found beside the input\n")
        # ... and tqxcheck refuses them by name.
        cases = [
            ([], ["bracket-01.TQX"],
             "tqxcheck: bracket-01.TQX is not named as a piece of bracket.TQX (bracket1.TQX, ...) (see --help)\n"),
            (["--separator", "-"], ["bracket-01.TQX"],
             "tqxcheck: bracket-01.TQX is not named as a piece of bracket.TQX (bracket-1.TQX, ...) (see --help)\n"),
            (["--digits", "3", "--separator", "-"], ["bracket-01.TQX"],
             "tqxcheck: bracket-01.TQX is not named as a piece of bracket.TQX (bracket-001.TQX, ...) (see --help)\n"),
            (["--digits", "2", "--separator", "-"], ["bracket-01.TQX", "bracket.TQX"],
             "tqxcheck: bracket.TQX is INPUT itself, not a piece of it (see --help)\n"),
            (["--digits", "2", "--separator", "-"], ["bracket-01.TQX", "./bracket.TQX"],
             "tqxcheck: ./bracket.TQX is INPUT itself, not a piece of it (see --help)\n"),
            (["--digits", "2", "--separator", "-"], ["bracket-01.TQX", "sub/bracket-01.TQX"],
             "tqxcheck: bracket-01.TQX and sub/bracket-01.TQX are both piece 1 (see --help)\n"),
            (["--digits", "0"], [], "tqxcheck: --digits 0: give a whole number of digits from 1 to 9 (see --help)\n"),
            (["--digits", "10"], [], "tqxcheck: --digits 10: give a whole number of digits from 1 to 9 (see --help)\n"),
            (["--separator", "1"], [],
             "tqxcheck: --separator 1: letters, '-', '_' and '.' only, at most 8 of them (a digit would run "
             "into the piece number) (see --help)\n"),
            (["--digits", "x"], [], "tqxcheck: --digits x: give a whole number of digits from 1 to 9 (see --help)\n"),
            (["--separator", "abcdefghi"], [], "tqxcheck: %s (see --help)\n" % (SEPARATOR_ERROR % "abcdefghi")),
            (["--separator", "a/b"], [], "tqxcheck: %s (see --help)\n" % (SEPARATOR_ERROR % "a/b")),
        ]
        os.mkdir(os.path.join(self.folder, "sub"))
        shutil.copyfile(os.path.join(self.folder, "bracket-01.TQX"), os.path.join(self.folder, "sub", "bracket-01.TQX"))
        for options, pieces_given, stderr in cases:
            with self.subTest(options=options, pieces=pieces_given):
                result = tqxcheck(options + ["bracket.TQX"] + pieces_given, self.folder)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (2, "", stderr))

    def test_tqxcheck_orders_the_pieces_a_glob_gives(self):
        self.copy_example()
        result = run(["-s", "25", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        names = toolpath_files(self.folder)
        names.remove("bracket.TQX")
        # The order of ls and a glob: bracket1, bracket10, bracket11, bracket2, ...
        self.assertGreater(len(names), 10)
        self.assertEqual(names[:2], ["bracket1.TQX", "bracket10.TQX"])
        result = tqxcheck(["bracket.TQX"] + names, self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("ok: %d pieces;" % len(names)), result.stdout)

    def test_bad_names_are_usage_errors(self):
        self.copy_example()
        cases = [
            (["--digits", "0"], "--digits 0: give a whole number of digits from 1 to 9"),
            (["--digits", "10"], "--digits 10: give a whole number of digits from 1 to 9"),
            (["--digits", "x"], "--digits x: give a whole number of digits from 1 to 9"),
            (["--digits", "-1"], "--digits -1: give a whole number of digits from 1 to 9"),
            (["--digits", "2.0"], "--digits 2.0: give a whole number of digits from 1 to 9"),
            (["--digits", "+3"], "--digits +3: give a whole number of digits from 1 to 9"),
            (["--digits="], "--digits: the value is empty"),
            (["--separator", "1"], SEPARATOR_ERROR % "1"),
            (["--separator", "a b"], SEPARATOR_ERROR % "a b"),
            (["--separator", "/"], SEPARATOR_ERROR % "/"),
            (["--separator", "abcdefghi"], SEPARATOR_ERROR % "abcdefghi"),
            (["--separator", "\u00e9"], SEPARATOR_ERROR % "\u00e9"),
            (["--separator="], "--separator: the value is empty"),
        ]
        for options, reason in cases:
            with self.subTest(options=options):
                result = run(["-s", "100"] + options + ["bracket.TQX"], self.folder)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertEqual(result.stderr, "tqxsplit: %s (see --help)\n" % reason)
                self.assertEqual(toolpath_files(self.folder), ["bracket.TQX"])
        # The longest separator, of every kind of character allowed.
        result = run(["-s", "100", "--separator", "aZ-_.bY-", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("bracketaZ-_.bY-3.TQX", toolpath_files(self.folder))

    def test_numbers_past_the_width_keep_their_digits_and_are_warned_of(self):
        self.copy_example()
        result = run(["-s", "25", "--digits", "1", "--separator", "-", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        count = int(re.match(r"Sectioning completed \.\.\.  (\d+) files written\n$", result.stdout).group(1))
        self.assertGreater(count, 10)
        self.assertEqual(without_size_warnings(result.stderr),
                         "tqxsplit: warning: bracket-10.TQX ... bracket-%d.TQX (%d files) have more than 1 digit: "
                         "the piece names no longer sort in number order (--digits 2 keeps them in order)\n"
                         % (count, count - 9))
        self.assertEqual(sorted(toolpath_files(self.folder)),
                         sorted(["bracket.TQX"] + ["bracket-%d.TQX" % n for n in range(1, count + 1)]))
        result = run(["--verify", "--digits", "1", "--separator", "-", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run(["-s", "25", "--digits", "2", "--plan", "bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("no longer sort", result.stderr)

    def test_leftovers_clean_and_a_stopped_run_know_the_names(self):
        self.copy_example()
        options = ["--digits", "2", "--separator", "-"]
        self.assertEqual(run(["-s", "50"] + options + ["bracket.TQX"], self.folder).returncode, 0)
        # A plain name is no piece of this set: never a leftover, never removed.
        write(os.path.join(self.folder, "bracket9.TQX"), read(os.path.join(self.folder, "bracket-01.TQX")))
        result = run(["-y", "-s", "100"] + options + ["bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(without_size_warnings(result.stderr),
                         "tqxsplit: warning: bracket-04.TQX ... bracket-06.TQX (3 files) are left from an "
                         "earlier split; --clean removes them\n")
        result = run(["-y", "-s", "100", "--plan"] + options + ["bracket.TQX"], self.folder)
        self.assertIn("bracket-04.TQX", result.stdout)
        result = run(["--verify"] + options + ["bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("bracket-04.TQX ... bracket-06.TQX", result.stderr)
        result = run(["-y", "-s", "100", "--clean"] + options + ["bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(without_size_warnings(result.stderr),
                         "tqxsplit: removed bracket-04.TQX ... bracket-06.TQX (3 files), left from an earlier split\n")
        self.assertEqual(toolpath_files(self.folder),
                         ["bracket-01.TQX", "bracket-02.TQX", "bracket-03.TQX", "bracket.TQX", "bracket9.TQX"])
        # A run that stops at a piece says what the folder holds, by its names.
        os.remove(os.path.join(self.folder, "bracket-01.TQX"))
        result = run(["-n", "-s", "50"] + options + ["bracket.TQX"], self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("tqxsplit: bracket-02.TQX exists. OK to overwrite? no (--no-clobber)\n", result.stderr)
        self.assertIn("tqxsplit: bracket.TQX was not split to its end: bracket-01.TQX is new; bracket-02.TQX "
                      "and bracket-03.TQX are left from an earlier split\n", result.stderr)

    def test_piece_names_of_another_program_are_refused_before_anything_is_written(self):
        gcode = b"%\nG21\nG0 X0 Y0\nM30\n"
        # (files of the folder, a name -> another, or None for a G-code
        # program; the call; its stderr, exit status). The first piece of
        # bracket.TQX is a program of its own; none is written by a refused call.
        apart = ["bracket1-1.TQX", "bracket1-2.TQX"]
        resplit = mixed_sets("bracket1.TQX", ["bracket11.TQX", "bracket12.TQX"], "bracket.TQX", 11, apart)
        cases = [
            # The re-split of a piece, as a user would run it: refused,
            # whatever -y says, in a plan too, and in another form of names.
            ({"bracket1.TQX": "piece"}, ["-s", "5", "bracket1.TQX"], resplit, 1),
            ({"bracket1.TQX": "piece"}, ["-y", "-s", "5", "bracket1.TQX"], resplit, 1),
            ({"bracket1.TQX": "piece"}, ["--plan", "-s", "5", "bracket1.TQX"], resplit, 1),
            ({"bracket1.TQX": "piece"}, ["-s", "5", "--digits", "3", "bracket1.TQX"],
             mixed_sets("bracket1.TQX", ["bracket1001.TQX", "bracket1002.TQX"], "bracket.TQX", 1001,
                        ["bracket1-001.TQX", "bracket1-002.TQX"]), 1),
            # The other program in any letter case, with any extension.
            ({"sub/BRACKET.nc": "bracket.TQX", "sub/bracket1.TQX": "piece"}, ["-s", "5", "sub/bracket1.TQX"],
             mixed_sets("sub/bracket1.TQX", ["sub/bracket11.TQX", "sub/bracket12.TQX"], "sub/BRACKET.nc", 11,
                        ["sub/bracket1-1.TQX", "sub/bracket1-2.TQX"]), 1),
            ({"sub/bracket": "bracket.TQX", "sub/bracket1.TQX": "piece"}, ["-s", "5", "sub/bracket1.TQX"],
             mixed_sets("sub/bracket1.TQX", ["sub/bracket11.TQX", "sub/bracket12.TQX"], "sub/bracket", 11,
                        ["sub/bracket1-1.TQX", "sub/bracket1-2.TQX"]), 1),
            # The piece folder of --output-dir.
            ({"out/bracket.TQX": "bracket.TQX", "sub/bracket1.TQX": "piece"},
             ["-s", "5", "-o", "out", "sub/bracket1.TQX"],
             mixed_sets("sub/bracket1.TQX", ["out%sbracket11.TQX" % SEPARATOR, "out%sbracket12.TQX" % SEPARATOR],
                        "out%sbracket.TQX" % SEPARATOR, 11,
                        ["out%sbracket1-1.TQX" % SEPARATOR, "out%sbracket1-2.TQX" % SEPARATOR]), 1),
            ({"sub/bracket1.TQX": "piece"}, ["-s", "5", "-o", "out", "bracket1.TQX"], "", 0),
            # Names of the same stem: no separator helps.
            ({"part.TQX": "bracket.TQX", "part.nc": "bracket.TQX"}, ["-s", "100", "part.TQX"],
             same_sets("part.TQX", ["part1.TQX", "part2.TQX"], "part.nc"), 1),
            ({"part.TQX": "bracket.TQX", "part.nc": "bracket.TQX"}, ["-s", "100", "--separator", "-", "part.TQX"],
             same_sets("part.TQX", ["part-1.TQX", "part-2.TQX"], "part.nc"), 1),
            ({"part.TQX": "bracket.TQX", "part.nc": "bracket.TQX"}, ["-s", "100", "--from", "2001", "part.TQX"],
             same_sets("part.TQX", ["part-from2001-1.TQX", "part-from2001-2.TQX"], "part.nc"), 1),
            # Only the pieces from some number on would be the other's.
            ({"part.TQX": "bracket.TQX", "part1.nc": "bracket.TQX"}, ["-s", "100", "part.TQX"],
             mixed_sets_from("part.TQX", "part11.TQX", "part1.nc", 1, ["part-1.TQX", "part-2.TQX"]), 1),
            ({"part.TQX": "bracket.TQX", "part1.nc": "bracket.TQX"}, ["-s", "100", "--digits", "2", "part.TQX"],
             mixed_sets_from("part.TQX", "part101.TQX", "part1.nc", 1, ["part-01.TQX", "part-02.TQX"]), 1),
            # A separator keeps the sets apart; the names of the issue.
            ({"bracket1.TQX": "piece"}, ["-s", "5", "--separator", "-", "bracket1.TQX"], "", 0),
            ({"OP10.TQX": "bracket.TQX", "OP1.TQX": "bracket.TQX"}, ["-s", "100", "OP10.TQX"], "", 0),
            ({"OP10.TQX": "bracket.TQX", "OP1.TQX": "bracket.TQX"}, ["-s", "100", "--separator", "-", "OP1.TQX"], "", 0),
            ({"OP10.TQX": "bracket.TQX", "OP1.TQX": "bracket.TQX"}, ["-s", "100", "OP1.TQX"],
             "", 0),
            # O1234.nc beside O123.TQX writes O123.TQX's pieces 41, 42, ...
            ({"O1234.nc": "bracket.TQX", "O123.TQX": "bracket.TQX"}, ["-s", "100", "O1234.nc"],
             mixed_sets("O1234.nc", ["O12341.TQX", "O12342.TQX"], "O123.TQX", 41, ["O1234-1.TQX", "O1234-2.TQX"]),
             1),
            ({"O1234.nc": "bracket.TQX", "O123.TQX": "bracket.TQX"}, ["-s", "100", "-y", "--separator", "-",
                                                                      "O1234.nc"], "", 0),
            # Former bug: an input its run refuses anyway (missing, a folder,
            # no toolpath) was refused as one whose pieces would mix, and the
            # reason it cannot be split was never said.
            ({}, ["-s", "5", "bracket7.TQX"], "tqxsplit: Error - cannot open input file bracket7.TQX\n"
             "tqxsplit: cannot open bracket7.TQX: No such file or directory\n", 1),
            ({"bracket6.TQX/x": None}, ["-s", "5", "bracket6.TQX"], "tqxsplit: Error - cannot open input file "
             "bracket6.TQX\ntqxsplit: cannot open bracket6.TQX: Is a directory\n", 1),
            ({"O1234.nc": None, "O123.TQX": "bracket.TQX"}, ["-s", "5", "O1234.nc"],
             "tqxsplit: O1234.nc: not a TQX toolpath: line 1 \"%\" is not a record code\n", 1),
            # No other program: a G-code file, a folder, the input's own
            # pieces and leftovers, the input itself under another name.
            ({"part.TQX": "bracket.TQX", "part.nc": None}, ["-s", "100", "part.TQX"], "", 0),
            ({"part.TQX": "bracket.TQX", "part.d/x": None}, ["-s", "100", "part.TQX"], "", 0),
            ({"part.TQX": "bracket.TQX", "part7.TQX": None}, ["-s", "100", "part.TQX"],
             "tqxsplit: warning: part7.TQX is left from an earlier split; --clean removes it\n", 0),
            ({"part.TQX": "bracket.TQX", "link.TQX": "-> part.TQX"}, ["-s", "100", "link.TQX"], "", 0),
        ]
        for number, (files, args, stderr, status) in enumerate(cases):
            with self.subTest(files=files, args=args):
                folder = os.path.join(self.folder, str(number))
                os.makedirs(os.path.join(folder, "sub"))
                os.mkdir(os.path.join(folder, "out"))
                self.copy_example("bracket.TQX", folder)
                run(["-s", "100", "bracket.TQX"], folder)
                for name, what in files.items():
                    path = os.path.join(folder, name)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    if what == "piece":
                        if not os.path.exists(path):
                            shutil.copyfile(os.path.join(folder, "bracket1.TQX"), path)
                    elif what is None:
                        write(path, gcode)
                    elif what.startswith("-> "):
                        os.symlink(what[3:], path)
                    else:
                        shutil.copyfile(os.path.join(folder, what), path)
                before = {os.path.join(at, name): read(os.path.join(at, name))
                          for at, _, names in os.walk(folder) for name in names}
                result = run(args, folder)
                self.assertEqual(without_size_warnings(result.stderr), stderr)
                self.assertEqual(result.returncode, status, result.stderr)
                after = {os.path.join(at, name) for at, _, names in os.walk(folder) for name in names}
                if status != 0:
                    self.assertEqual(result.stdout, "")
                    self.assertEqual(after, set(before))
                for path, data in before.items():
                    if status != 0 or os.path.basename(path).startswith("bracket"):
                        self.assertEqual(read(path), data, path)
                # The whole split still checks.
                result = run(["--verify", "bracket.TQX"], folder)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_module_of_the_first_options_runs_the_modes_it_knows(self):
        module = test_module("tqx_first_options_module")
        self.copy_example()
        result = run(["--module", module, "-s", "100", "--digits", "3", "bracket.TQX"], self.folder)
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(result.stderr, "tqxsplit: %s is older than --digits: it takes options of version 1 "
                                        "only (--by-tool, --at, --from)\n" % shown_path(os.path.realpath(module)))
        result = run(["--module", module, "-s", "100", "--separator", "-", "--digits", "2", "bracket.TQX"],
                     self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn("is older than --digits and --separator: it takes options of version 1 only", result.stderr)
        self.assertEqual(toolpath_files(self.folder), ["bracket.TQX"])
        # Version 1 is sent when no option of version 2 is given: the modes
        # of version 1 give the pieces this tree's module gives.
        # (options, the stem of the pieces)
        cases = [
            (["-s", "1e35", "--by-tool"], "bracket"),
            (["-s", "1e35", "--at", "2001"], "bracket"),
            (["-s", "100", "--from", "2001"], "bracket-from2001-"),
        ]
        for options, stem in cases:
            with self.subTest(options=options):
                result = run(["--module", module] + options + ["bracket.TQX"], self.folder)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                older = [read(path) for path in pieces(self.folder, stem)]
                self.assertGreater(len(older), 1)
                self.remove_pieces(stem)
                result = run(options + ["bracket.TQX"], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual([read(path) for path in pieces(self.folder, stem)], older)
                self.remove_pieces(stem)


SEPARATOR_ERROR = ("--separator %s: letters, '-', '_' and '.' only, at most 8 of them (a digit would run into "
                   "the piece number)")


@windows_too
class TqxcheckTest(FolderTest):
    def test_usage_errors_exit_2_with_a_one_line_reason(self):
        cases = [
            ([], "tqxcheck: INPUT is required (see --help)\n"),
            (["--bogus", "x.TQX"], "tqxcheck: The following argument was not expected: --bogus (see --help)\n"),
            (["--tol", "nan", "x.TQX"], "tqxcheck: --tol must be a finite number (see --help)\n"),
        ]
        for args, stderr in cases:
            with self.subTest(args=args):
                result = subprocess.run([TQXCHECK] + args, cwd=self.folder, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (2, "", stderr))

    def test_help_and_version(self):
        result = subprocess.run([TQXCHECK, "--help"], stdout=subprocess.PIPE, text=True, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0)
        for text in ("Usage: tqxcheck [OPTIONS] INPUT [PIECE...]", "--tol", "--unfinished",
                     "--version", "Exit status", "  2  usage error"):
            self.assertIn(text, result.stdout)
        result = subprocess.run([TQXCHECK, "--version"], stdout=subprocess.PIPE, text=True, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^tqxcheck \d+\.\d+\.\d+\n$")


@windows_too
class ModuleTest(FolderTest):
    def test_modules_that_cannot_serve_are_refused(self):
        not_a_library = os.path.join(self.folder, "notes.txt")
        write(not_a_library, b"not a library\n")
        # (module path, text the one-line reason holds)
        cases = [
            (os.path.join(self.folder, "missing.so"), "cannot load the sectioning module"),
            (not_a_library, "cannot load the sectioning module"),
            (test_module("tqx_no_entry_module"), "does not export m_main and m_version"),
            (test_module("tqx_wrong_version_module"), "answers interface version 999, not 1000"),
            (test_module("tqx_silent_module"), "tells nothing of a run: it does not export m_listen"),
            (test_module("tqx_deaf_module"),
             "refused to tell what a run does: it does not take listener version 1"),
            # A bare name is a file in the working folder, never a library
            # found on the search path.
            ("wrong.so", "answers interface version 999, not 1000"),
            ("libc.so.6", "cannot load the sectioning module ." + SEPARATOR + "libc.so.6"),
        ]
        shutil.copyfile(test_module("tqx_wrong_version_module"), os.path.join(self.folder, "wrong.so"))
        source = self.copy_corpus(SMALL, "part.TQX")
        for module, reason in cases:
            with self.subTest(module=os.path.basename(module)):
                result = run(["--module", module, source], self.folder)
                # The wrong module's m_main aborts: a status of 1 shows it was never called.
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("tqxsplit: "))
                # A module loaded is named by its absolute path as the system gives it.
                self.assertTrue(module in result.stderr or shown_path(module) in result.stderr, result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertEqual(pieces(self.folder, "part"), [])

    def test_the_module_beside_the_windows_program_is_the_one_loaded(self):
        if not WINDOWS:
            self.skipTest("where the Linux program finds its module is the install test's")
        # tqxsplit.exe copied alone into a folder of its own, then the
        # module beside it.
        program = os.path.join(self.folder, "tqxsplit.exe")
        shutil.copyfile(os.path.join(os.path.dirname(MODULE), "tqxsplit.exe"), program)
        command = [os.environ["TQX_WINE64"], windows_form(program), "--version"]
        alone = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual((alone.returncode, alone.stderr),
                         (1, "tqxsplit: cannot find the sectioning module: %s does not exist; give --module "
                             "PATH\n" % windows_form(os.path.join(self.folder, "tqxsection.dll"))))
        shutil.copyfile(MODULE, os.path.join(self.folder, "tqxsection.dll"))
        beside = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual((beside.returncode, beside.stderr), (0, ""))
        self.assertTrue(beside.stdout.endswith("\nmodule %s\n" % windows_form(os.path.join(self.folder,
                                                                                          "tqxsection.dll"))),
                        beside.stdout)

    def test_module_given_by_path_runs(self):
        source = self.copy_corpus(SMALL, "part.TQX")
        result = run(["--module", MODULE, "-s", "2", source], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, COMPLETION % len(pieces(self.folder, "part")))


def three_tools():
    """A program with three tools, each with a rapid, a plunge and a cut:
    26 lines; the tool changes are at lines 3, 11 and 19."""
    records = [("1050", "three.ngc")]
    for n in (1, 2, 3):
        records.append(("1001", "%d %d 0 0 0 1000 0 0 100 0 0 0 5 0 0 50 0 0" % (n, n)))
        records.append(("0", "0 %d %d 5 -1 0" % (n, n)))
        records.append(("1", "0 %d %d -1 100 0" % (n, n)))
        records.append(("1", "0 9 %d -1 100 0" % n))
    return "".join("%s\r\n%s\r\n" % record for record in records).encode()


@windows_too
class ModesTest(FolderTest):
    def setUp(self):
        super().setUp()
        self.source = os.path.join(self.folder, "part.TQX")
        write(self.source, three_tools())

    def test_bad_values_exit_2_with_a_one_line_reason(self):
        cases = [
            (["--from", "0"], "--from 0: lines count from 1"),
            (["--from", "abc"], "--from abc: not a line number"),
            (["--from", "+3"], "--from +3: not a line number"),
            (["--from", "3.0"], "--from 3.0: not a line number"),
            (["--from", ""], "--from: the value is empty"),
            (["--from", "27"], "--from 27: beyond the end of part.TQX, whose last record ends at line 26"),
            (["--at", "4,x"], "--at 4,x: x is not a line number"),
            (["--at", "4,,6"], "--at 4,,6: a line number is missing"),
            (["--at", "4,0"], "--at 4,0: lines count from 1"),
            # Every --at counts, not only the last (once a former bug).
            (["--at", "4", "--at", "99"], "--at 99: beyond the end of part.TQX, whose last record ends at line 26"),
            (["--at", "99", "--at", "4"], "--at 99: beyond the end of part.TQX, whose last record ends at line 26"),
            (["--at", "4", "--at", "x"], "--at x: x is not a line number"),
            (["--at", "4", "--at", ""], "--at: the value is empty"),
            (["--at", "4", "--from", "9"], "--at 4 comes before --from 9: the restart program does not hold that line"),
            (["--from", "9", "part.TQX"], "--from takes line numbers of one program: give one INPUT"),
            (["--at", "9", "part.TQX"], "--at takes line numbers of one program: give one INPUT"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                result = run(args + ["part.TQX"], self.folder)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr, "tqxsplit: %s (see --help)\n" % reason)
                self.assertEqual(sorted(os.listdir(self.folder)), ["part.TQX"])

    def test_restart_lines_need_a_move_at_or_after_them(self):
        # Three tools, then a fourth tool change and the end record (lines
        # 27 to 30), which no move follows.
        write(os.path.join(self.folder, "tail.TQX"),
              three_tools() + b"1001\r\n4 4 0 0 0 1000 0 0 100 0 0 0 5 0 0 50 0 0\r\n1003\r\n0 0 50\r\n")
        self.copy_example("bracket.TQX")
        # (input, restart line, stderr; None: the restart is written)
        refused = "tqxsplit: --from %d: no move comes at or after line %d of %s (see --help)\n"
        cases = [
            ("tail.TQX", 25, None),
            ("tail.TQX", 26, None),   # the parameter line of the last move
            ("tail.TQX", 27, refused % (27, 27, "tail.TQX")),
            ("tail.TQX", 30, refused % (30, 30, "tail.TQX")),
            ("tail.TQX", 31, "tqxsplit: --from 31: beyond the end of tail.TQX, whose last record ends at "
                             "line 30 (see --help)\n"),
            # The example's last line: its end record (once a plan of the
            # whole program, "no tool change comes before line 20594").
            ("bracket.TQX", 20594, refused % (20594, 20594, "bracket.TQX")),
            ("bracket.TQX", 20592, None),
        ]
        for name, line, stderr in cases:
            for mode in (["--plan"], ["-y"]):
                with self.subTest(input=name, line=line, mode=mode):
                    for path in pieces(self.folder, name[:-4] + "-from%d-" % line):
                        os.remove(path)
                    result = run(mode + ["-s", "1e35", "--from", str(line), name], self.folder)
                    self.assertEqual(result.returncode, 0 if stderr is None else 2, result.stderr)
                    if stderr is None:
                        self.assertEqual(result.stderr, "")
                    else:
                        self.assertEqual((result.stdout, result.stderr), ("", stderr))
                        self.assertEqual(pieces(self.folder, name[:-4] + "-from%d-" % line), [])

    def test_a_restart_from_the_first_record_is_the_whole_split(self):
        # The program begins with its tool change (line 1), then its first
        # rapid (line 3) and plunge (line 5). A restart that backs up to the
        # tool change at the first record is the whole program, piece for
        # piece (once it began with four empty restated texts).
        write(os.path.join(self.folder, "first.TQX"), three_tools().split(b"\r\n", 2)[2])
        backs_up = ("The restart from line %d begins at line 1, the tool change before it, which is the "
                    "first record: no move came between, and the restart program is the whole program.\n")
        # (restart line, options, the plan's closing line; None: none)
        cases = [
            (1, ["-s", "1e35"], None),
            (2, ["-s", "1e35"], None),
            (3, ["-s", "1e35"], backs_up % 3),
            (4, ["-s", "1e35"], backs_up % 4),
            (3, ["-s", "1e35", "--by-tool"], backs_up % 3),
            (4, ["-s", "1", "--at", "10,18"], backs_up % 4),
        ]
        for line, args, told in cases:
            with self.subTest(line=line, args=args):
                for name in os.listdir(self.folder):
                    if name != "first.TQX":
                        os.remove(os.path.join(self.folder, name))
                planned = run(["--plan"] + args + ["--from", str(line), "first.TQX"], self.folder)
                self.assertEqual(planned.returncode, 0, planned.stderr)
                closing = planned.stdout.split(" bytes in all\n", 1)[1]
                if told:
                    self.assertTrue(closing.startswith(told), closing)
                else:
                    self.assertNotIn("The restart", closing)
                self.assertNotIn("No tool change", closing)
                self.assertEqual(run(args + ["first.TQX"], self.folder).returncode, 0)
                whole = [read(path) for path in pieces(self.folder, "first")]
                self.assertGreater(len(whole), 0)
                result = run(args + ["--from", str(line), "--verify", "first.TQX"], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                stem = "first-from%d-" % line
                self.assertEqual([read(path) for path in pieces(self.folder, stem)], whole)
                by_tool = ["--by-tool"] if "--by-tool" in args else []
                checked = subprocess.run([TQXCHECK, "--from", str(line)] + by_tool + ["first.TQX"],
                                         cwd=self.folder, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
                self.assertEqual(checked.returncode, 0, checked.stderr)
        # From the first rapid on, a move came since the tool change: the
        # restart restates it, as from any later line.
        result = run(["-s", "1e35", "--from", "5", "first.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = read(os.path.join(self.folder, "first-from5-1.TQX")).split(b"\r\n")
        self.assertEqual(lines[:9], [b"1050", b"", b"1011", b"", b"1012", b"", b"1013", b"", b"1001"])

    def test_by_tool_with_a_very_large_size_gives_a_piece_per_tool(self):
        result = run(["-s", "1e35", "--by-tool", "part.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, COMPLETION % 3)
        self.assert_complete_pieces(self.folder, "part", 3)
        for n, path in enumerate(pieces(self.folder, "part"), 1):
            lines = read(path).split(b"\r\n")
            # Later pieces start with the restated texts, then the tool change as it stands.
            at = 2 if n == 1 else 8
            self.assertEqual(lines[at:at + 2], [b"1001", b"%d %d 0 0 0 1000 0 0 100 0 0 0 5 0 0 50 0 0" % (n, n)])

    def test_restart_pieces_are_named_apart_from_a_whole_split(self):
        whole = os.path.join(self.folder, "part1.TQX")
        write(whole, b"kept\r\n")
        result = run(["-s", "1e35", "--from", "14", "part.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, COMPLETION % 1)
        self.assert_complete_pieces(self.folder, "part-from14-", 1)
        self.assertEqual(read(whole), b"kept\r\n")
        # Line 14 is in the rapid right after the second tool change: the
        # restart begins at that tool change, copied as it stands.
        lines = read(os.path.join(self.folder, "part-from14-1.TQX")).split(b"\r\n")
        self.assertEqual(lines[:12], [b"1050", b"three.ngc", b"1011", b"", b"1012", b"", b"1013", b"",
                                      b"1001", b"2 2 0 0 0 1000 0 0 100 0 0 0 5 0 0 50 0 0",
                                      b"0", b"0 2 2 5 -1 0"])

    def test_leftovers_of_a_restart_are_its_own_pieces_only(self):
        # Pieces of a whole split and of an earlier restart stand beside the input.
        for name in ("part1.TQX", "part2.TQX", "part3.TQX", "part-from14-1.TQX", "part-from14-2.TQX"):
            write(os.path.join(self.folder, name), b"earlier\r\n")
        result = run(["-y", "-s", "1e35", "--from", "14", "part.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        # The program made here has no end record.
        self.assertEqual(result.stderr, "tqxsplit: warning: part.TQX ends at line 26 without its end record "
                         "(1003): the file may be cut short\n"
                         "tqxsplit: warning: %s is left from an earlier split; "
                         "--clean removes it\n" % "part-from14-2.TQX")
        result = run(["-y", "-s", "1e35", "--from", "14", "--clean", "part.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["part-from14-1.TQX", "part.TQX", "part1.TQX", "part2.TQX", "part3.TQX"])
        self.assertEqual(read(os.path.join(self.folder, "part3.TQX")), b"earlier\r\n")

    def test_verify_checks_the_pieces_of_each_mode(self):
        for args, stem in ((["--by-tool"], "part"), (["--from", "16"], "part-from16-"),
                           (["--from", "14", "--by-tool"], "part-from14-")):
            with self.subTest(args=args):
                result = run(["-y", "-s", "1e35", "--verify"] + args + ["part.TQX"], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("OK: ", result.stdout)
                # Without --size the pieces already there are checked.
                again = run(["--verify"] + args + ["part.TQX"], self.folder)
                self.assertEqual(again.returncode, 0, again.stderr)
                for path in pieces(self.folder, stem):
                    os.remove(path)

    def test_pieces_checked_without_the_mode_they_were_written_in(self):
        hint = "; the pieces check as those of a split with --by-tool: check them with --by-tool"

        def moved_restart(lines):
            lines[11] = b"0 999. 2. 5. -1. 0."  # piece 2's rapid back to the restart point
            return lines

        no_end = "part.TQX ends at line 26 without its end record (1003): the file may be cut short\n"
        # (split options, a change to piece 2, the check, exit status, stderr):
        # a plain check of --by-tool pieces says that --by-tool checks them
        # (once it failed at the first tool change with no more said), and
        # only when they do check so.
        cases = [
            (["--by-tool"], None, [TQXSPLIT, "--verify"], 1,
             "tqxsplit: verify: part2.TQX:11: the restart moves end at X 2 Y 2 Z -1, but part1.TQX "
             "stopped at X 9 Y 1 Z -1" + hint + "\n"),
            (["--by-tool"], None, [TQXCHECK], 1,
             "part2.TQX:11: header: expected the rapid move (code 0, feed -1.) to the restart point" +
             hint + "\n"),
            # The program made here has no end record: a sound check says so.
            (["--by-tool"], None, [TQXSPLIT, "--verify", "--by-tool"], 0, "tqxsplit: warning: " + no_end),
            (["--by-tool"], None, [TQXCHECK, "--by-tool"], 0, "tqxcheck: warning: " + no_end),
            # A plain split with a broken header is no --by-tool split.
            (["--at", "14"], moved_restart, [TQXSPLIT, "--verify"], 1,
             "tqxsplit: verify: part2.TQX:11: the restart moves end at X 999 Y 2 Z 5, but part1.TQX "
             "stopped at X 9 Y 2 Z -1\n"),
            (["--at", "14"], moved_restart, [TQXSPLIT, "--verify", "--by-tool"], 1,
             'tqxsplit: verify: part2.TQX:13: record "1" / "0 9. 2. -1. 0. 0." is not the next input '
             'record; input line 19 "1001" / "3 3 0 0 0 1000 0 0 100 0 0 0 5 0 0 50 0 0" is missing '
             'and is not one that is dropped\n'),
        ]
        for split, change, check, status, stderr in cases:
            with self.subTest(split=split, change=change is not None, check=check):
                self.remove_pieces("part")
                self.assertEqual(run(["-s", "1e35"] + split + ["part.TQX"], self.folder).returncode, 0)
                if change is not None:
                    second = os.path.join(self.folder, "part2.TQX")
                    lines = change(read(second).split(b"\r\n"))
                    write(second, b"\r\n".join(lines))
                result = subprocess.run(check + ["part.TQX"], cwd=self.folder, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        timeout=TIMEOUT)
                self.assertEqual((result.returncode, result.stderr), (status, stderr))

    def test_plan_report_and_preview_tell_why_each_piece_starts(self):
        result = run(["--plan", "-s", "1e35", "--by-tool", "--from", "14", "--report", "r.json",
                      "--preview", "p.svg", "part.TQX"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("restart", result.stdout)
        self.assertIn("The restart from line 14 begins at line 11, the tool change before it", result.stdout)
        import json
        with open(os.path.join(self.folder, "r.json"), encoding="utf-8") as f:
            report = json.load(f)
        found = [(p["starts"], p["lines"]["first"]) for p in report["runs"][0]["pieces"]]
        self.assertEqual(found, [("restart", 11), ("tool", 19)])
        self.assertTrue(read(os.path.join(self.folder, "p.svg")).startswith(b"<?xml"))
        self.assertEqual(sorted(os.listdir(self.folder)), ["p.svg", "part.TQX", "r.json"])

    def test_cuts_at_lines(self):
        # Line 8 is in the plunge of the first tool (record 4), no place to
        # cut: the piece ends after the cut that follows it. Line 16 is the
        # plunge of the second tool: the next piece ends after its cut.
        # (options, the last input line of each piece but the last)
        cases = [
            (["--at", "8"], [10]),
            (["--at", "8,16"], [10, 18]),
            # Every --at counts, in any order (once only the last one did).
            (["--at", "8", "--at", "16"], [10, 18]),
            (["--at", "16", "--at", "8"], [10, 18]),
            (["--at", "16", "--at", "8,16"], [10, 18]),
        ]
        for args, ends in cases:
            with self.subTest(args=args):
                self.remove_pieces("part")
                result = run(["-s", "1e35"] + args + ["part.TQX"], self.folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assert_complete_pieces(self.folder, "part", len(ends) + 1)
                first = read(pieces(self.folder, "part")[0]).split(b"\r\n")
                self.assertEqual(first[-5:], [b"0", b"0 9. 1. 5. -2. 0.", b"1003", b"0. 0. 50.", b""])
                planned = run(["--plan", "-s", "1e35"] + args + ["part.TQX"], self.folder)
                self.assertEqual(re.findall(r"^ +\d+ +\d+  \d+-(\d+) ", planned.stdout, re.M)[:-1],
                                 [str(line) for line in ends], planned.stdout)

    def test_help_names_the_modes(self):
        result = run(["--help"], self.folder)
        for text in ("--by-tool", "--at LINE[,LINE...]", "--from LINE", "part-fromLINE-1.TQX"):
            self.assertIn(text, result.stdout)


def record_codes(data):
    """The code of each record of a program, as far as the test needs them
    (a code line that is not one number is None)."""
    lines = data.split(b"\n")
    codes = []
    for k in range(0, len(lines) - 1, 2):
        try:
            codes.append(int(round(float(lines[k].strip()))))
        except ValueError:
            codes.append(None)
    return codes


def restart_lines(data):
    """Lines to restart a program from: a third and two thirds in, right after
    its first tool change, inside its first drill cycle and inside its first
    multi-axis stretch (those it has)."""
    codes = record_codes(data)
    last = 2 * len(codes)
    lines = {max(1, last // 3), max(1, 2 * last // 3) | 1}
    for wanted in ((1000, 1001, 1002), (81,), (11,)):
        found = [k for k, code in enumerate(codes[:-1]) if code in wanted]
        if found:
            lines.add(2 * (found[0] + 1) + 1)  # the code line of the record after it
    return sorted(lines)


@windows_too
class ModesCorpusTest(FolderTest):
    """Every corpus program in each mode at several sizes: tqxsplit --verify
    and tqxcheck find the pieces sound."""

    def split_and_check(self, source, args, check_args=None):
        """Splits with --verify; with `check_args`, tqxcheck checks the pieces too."""
        try:
            result = run(["-q", "-y", "--verify"] + args + [source], self.folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            if check_args is not None:
                checked = subprocess.run([TQXCHECK] + check_args + [source], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
                self.assertEqual(checked.returncode, 0, checked.stderr)
        finally:
            for name in os.listdir(self.folder):
                if name != os.path.basename(source):
                    os.remove(os.path.join(self.folder, name))

    def test_every_program_in_every_mode(self):
        corpus_file(SMALL)  # skips the test, with the reason, without the shared corpus
        names = sorted(n for n in os.listdir(CORPUS) if n.endswith(".TQX"))
        self.assertTrue(names)
        for name in names:
            source = self.copy_corpus(name, "p.TQX")
            data = read(source)
            last = 2 * len(record_codes(data))
            with self.subTest(program=name, mode="--by-tool", size="2"):
                self.split_and_check(source, ["-s", "2", "--by-tool"])
            with self.subTest(program=name, mode="--by-tool", size="1e35"):
                self.split_and_check(source, ["-s", "1e35", "--by-tool"], ["--by-tool"])
            cuts = "%d,%d,%d" % (max(1, last // 4), max(1, last // 2), max(1, 3 * last // 4))
            with self.subTest(program=name, mode="--at " + cuts, size="5"):
                self.split_and_check(source, ["-s", "5", "--at", cuts], [])
            for k, line in enumerate(restart_lines(data)):
                with self.subTest(program=name, mode="--from %d" % line, size="5"):
                    self.split_and_check(source, ["-s", "5", "--from", str(line)])
                with self.subTest(program=name, mode="--from %d" % line, size="1e35"):
                    self.split_and_check(source, ["-s", "1e35", "--from", str(line)],
                                         ["--from", str(line)])
                if k == 0:
                    with self.subTest(program=name, mode="--from %d --by-tool" % line):
                        self.split_and_check(source, ["-s", "20", "--by-tool", "--from", str(line)],
                                             ["--by-tool", "--from", str(line)])

    def test_every_program_with_padded_names_and_a_separator(self):
        corpus_file(SMALL)  # skips the test, with the reason, without the shared corpus
        names = sorted(n for n in os.listdir(CORPUS) if n.endswith(".TQX"))
        self.assertTrue(names)
        options = ["--digits", "3", "--separator", "-"]
        for name in names:
            source = self.copy_corpus(name, "p.TQX")
            for size in ("2", "10", "50"):
                with self.subTest(program=name, size=size):
                    try:
                        result = run(["-q", "-y", "--verify", "-s", size] + options + [source], self.folder)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        written = sorted(n for n in os.listdir(self.folder) if n != "p.TQX")
                        self.assertTrue(written)
                        self.assertTrue(all(re.fullmatch(r"p-\d{3,}\.TQX", n) for n in written), written)
                        # Past 999 pieces the names keep their digits, and the run says they no longer sort.
                        self.assertEqual("no longer sort" in result.stderr, len(written) > 999, result.stderr)
                        result = run(["--verify"] + options + [source], self.folder)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        # tqxcheck finds them, and takes them in the order a glob gives.
                        for pieces_given in ([], [os.path.join(self.folder, n) for n in written]):
                            if not fits_command_line(pieces_given):
                                # Named in the folder: shorter.
                                pieces_given = written
                            if not fits_command_line(pieces_given):
                                continue
                            checked = subprocess.run([TQXCHECK] + options + [source] + pieces_given,
                                                     cwd=self.folder, stdout=subprocess.PIPE,
                                                     stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
                            self.assertEqual(checked.returncode, 0, checked.stderr)
                            self.assertTrue(checked.stdout.startswith("ok: %d pieces;" % len(written)))
                    finally:
                        for leftover in os.listdir(self.folder):
                            if leftover != "p.TQX":
                                os.remove(os.path.join(self.folder, leftover))

    def test_every_program_with_cuts_after_rapids_at_three_sizes(self):
        # Checked without the rule, pieces cut after a rapid fail and the
        # problem names the option; some pieces of the corpus are cut so.
        corpus_file(SMALL)  # skips the test, with the reason, without the shared corpus
        names = sorted(n for n in os.listdir(CORPUS) if n.endswith(".TQX"))
        self.assertTrue(names)
        rule = ["--cut-at-rapids"]
        cut_after_rapids = []
        for name in names:
            source = self.copy_corpus(name, "p.TQX")
            for size in ("2", "10", "50"):
                with self.subTest(program=name, size=size):
                    try:
                        result = run(["-q", "-y", "--verify", "-s", size] + rule + [source], self.folder)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        written = [n for n in os.listdir(self.folder) if n != "p.TQX"]
                        self.assertTrue(written)
                        result = run(["--verify"] + rule + [source], self.folder)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        checked = subprocess.run([TQXCHECK] + rule + [source], stdout=subprocess.PIPE,
                                                 stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
                        self.assertEqual(checked.returncode, 0, checked.stderr)
                        self.assertTrue(checked.stdout.startswith("ok: %d pieces;" % len(written)), checked.stdout)
                        plain = subprocess.run([TQXCHECK, source], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                               text=True, timeout=TIMEOUT)
                        if plain.returncode != 0:
                            self.assertEqual(plain.returncode, 1, plain.stderr)
                            self.assertTrue(plain.stderr.endswith(
                                "the pieces check as those of a split with --cut-at-rapids: check them with "
                                "--cut-at-rapids\n"), plain.stderr)
                            cut_after_rapids.append((name, size))
                    finally:
                        for leftover in os.listdir(self.folder):
                            if leftover != "p.TQX":
                                os.remove(os.path.join(self.folder, leftover))
            # With the other rules of where to cut.
            with self.subTest(program=name, mode="--by-tool", size="2"):
                self.split_and_check(source, ["-s", "2", "--by-tool"] + rule, ["--by-tool"] + rule)
            with self.subTest(program=name, mode="--whole-drill-cycles", size="2"):
                self.split_and_check(source, ["-s", "2", "--whole-drill-cycles"] + rule,
                                     ["--whole-drill-cycles"] + rule)
        self.assertIn(("pcb2gcode_easysdr_drill.TQX", "10"), cut_after_rapids)

    def test_every_program_with_whole_drill_cycles_at_three_sizes(self):
        # With the rule tqxcheck also refuses a piece cut inside a drill cycle.
        corpus_file(SMALL)  # skips the test, with the reason, without the shared corpus
        names = sorted(n for n in os.listdir(CORPUS) if n.endswith(".TQX"))
        self.assertTrue(names)
        for name in names:
            source = self.copy_corpus(name, "p.TQX")
            for size in ("2", "5", "20"):
                with self.subTest(program=name, size=size):
                    self.split_and_check(source, ["-s", size, "--whole-drill-cycles"], ["--whole-drill-cycles"])


@windows_too
class CutAtRapidsTest(FolderTest):
    """A PCB drill program made of plunges (a rapid over each hole, a feed
    down and back up, no drill cycle) is cut between its holes only with
    --cut-at-rapids."""

    DRILL = "pcb2gcode_easysdr_drill.TQX"  # 61 KB, 7 tools, 730 holes

    def test_the_drill_program_splits_into_pieces_of_the_size(self):
        self.copy_corpus(self.DRILL, "drill.TQX")
        source = "drill.TQX"
        # Without the option, the only places to cut are the 1003 at its end
        # and the tolerance: one piece holds nearly all of it.
        plain = run(["-y", "-s", "10", source], self.folder)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertGreater(os.path.getsize(os.path.join(self.folder, "drill1.TQX")), 50000)

        result = run(["-y", "--clean", "-s", "10", "--cut-at-rapids", "--verify", source], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        found = pieces(self.folder, "drill")
        self.assertEqual(len(found), 7)
        sizes = [os.path.getsize(path) for path in found]
        for size in sizes[:-1]:
            # Over the size less 50 bytes, and at most 2% over it.
            self.assertGreater(size, 9950)
            self.assertLessEqual(size, 10200)
        self.assertLessEqual(sizes[-1], 10200)
        for piece in found[1:]:
            # Each later piece comes back from the clearance 25 to the safe height 1.
            lines = read(piece).decode().split("\r\n")
            after_tool = lines.index("1001") + 2
            self.assertEqual(lines[after_tool], "0")
            self.assertTrue(lines[after_tool + 1].endswith(" 25. -1. 0."), lines[after_tool + 1])
            self.assertEqual(lines[after_tool + 2], "1")
            self.assertTrue(lines[after_tool + 3].endswith(" 1. 0. 0."), lines[after_tool + 3])

        checked = subprocess.run([TQXCHECK, "--cut-at-rapids", source], cwd=self.folder, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
        self.assertEqual((checked.returncode, checked.stderr), (0, ""))
        self.assertEqual(checked.stdout,
                         "ok: 7 pieces; 2194 input records: 2192 copied, 2 dropped, 0 not reached\n")
        verified = run(["--verify", "--cut-at-rapids", source], self.folder)
        self.assertEqual(verified.returncode, 0, verified.stderr)

        # Checked as pieces of a plain split, the first cut is where none is
        # made, and the check says what the pieces check as.
        hint = ("drill2.TQX:1: the piece before ends right after the record at input line 731, a "
                "rapid, where a split without --cut-at-rapids does not cut; the pieces check as "
                "those of a split with --cut-at-rapids: check them with --cut-at-rapids")
        checked = subprocess.run([TQXCHECK, source], cwd=self.folder, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
        self.assertEqual((checked.returncode, checked.stderr), (1, hint + "\n"))
        verified = run(["--verify", source], self.folder)
        self.assertEqual((verified.returncode, verified.stderr), (1, "tqxsplit: verify: " + hint + "\n"))

if __name__ == "__main__":
    unittest.main()
