"""End-to-end tests of tqxsplit at a terminal: a pseudo-terminal stands in
for the user, answering the prompts and the overwrite question."""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time

from cli_support import (COMPLETION, EXAMPLE, TQXCHECK, TQXSPLIT, WINDOWS, FolderTest, Hold,
                         ends_with_end_record, make_job, pieces, read, run, temporary_files, windows_too,
                         without_size_warnings, write)

SMALL = "linuxcnc_mmount.TQX"
# Seconds to wait for what the program shows: long enough for a sanitized
# build on a busy machine with two processors; only a hung run takes it.
WAIT = 600


class TerminalSession:
    """tqxsplit running with a pseudo-terminal as its controlling terminal
    on stdin, stdout and stderr."""

    def __init__(self, args, cwd, columns=200, env=None, program=TQXSPLIT):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([program] + list(args), cwd=cwd, stdin=slave,
                                        stdout=slave, stderr=slave, preexec_fn=take_terminal,
                                        env=env)
        os.close(slave)
        self.master = master
        self.output = ""
        self.seen = 0

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the program has closed the terminal
            data = b""
        if not data:
            return None
        self.output += data.decode("utf-8", "replace").replace("\r\n", "\n")
        return True

    def expect(self, text):
        """Waits until `text` appears in the output after what was expected last."""
        deadline = time.monotonic() + WAIT
        while True:
            found = self.output.find(text, self.seen)
            if found >= 0:
                self.seen = found + len(text)
                return
            left = deadline - time.monotonic()
            if left <= 0 or self._read(left) is None:
                raise AssertionError("%r not shown; output so far:\n%s" % (text, self.output))

    def send(self, text):
        os.write(self.master, text.encode())

    def finish(self):
        """Reads the rest of the output; returns the exit status."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and self._read(deadline - time.monotonic()) is not None:
            pass
        status = self.process.wait(timeout=WAIT)
        os.close(self.master)
        return status

    def rest(self):
        return self.output[self.seen:]


class TerminalTest(FolderTest):
    def setUp(self):
        super().setUp()
        try:
            master, slave = pty.openpty()
        except OSError as error:
            self.skipTest("no pseudo-terminal to be had: %s" % error)
        os.close(master)
        os.close(slave)

    def session(self, args, columns=200, env=None, program=TQXSPLIT):
        session = TerminalSession(args, self.folder, columns, env, program)
        self.addCleanup(lambda: session.process.poll() is None and session.process.kill())
        return session

    def expected_pieces(self, name, stem, size):
        """The pieces a run without a terminal gives for the same input."""
        folder = tempfile.mkdtemp(prefix="tqxsplit-expected-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        if name == EXAMPLE:
            self.copy_example(stem + ".TQX", folder)
        else:
            self.copy_corpus(name, stem + ".TQX", folder)
        self.assertEqual(run(["-s", size, stem + ".TQX"], folder).returncode, 0)
        return [read(path) for path in pieces(folder, stem)]

    def test_prompts_offer_their_values_and_enter_keeps_them(self):
        self.copy_corpus(SMALL, "T.TQX")
        session = self.session([])
        session.expect("Toolpath file to split [%s/T.TQX]: " % os.path.realpath(self.folder))
        session.send("\n")
        session.expect("TQX file size (KB)  = [10]: ")
        session.send("\n")
        expected = self.expected_pieces(SMALL, "T", "10")
        session.expect(COMPLETION % len(expected))
        self.assertEqual(session.finish(), 0)
        self.assertEqual([read(path) for path in pieces(self.folder, "T")], expected)

    def test_typed_answers_replace_the_offered_values(self):
        self.copy_corpus(SMALL, "part.TQX")
        session = self.session([])
        session.expect("Toolpath file to split [")
        session.send("part.TQX\n")
        again = "tqxsplit: enter a number from 1 to 1e35, or just Enter to keep 10\n"
        for wrong in ("abc", "0.5", "1e36", "nan"):
            session.expect("TQX file size (KB)  = [10]: ")
            session.send(wrong + "\n")
            session.expect(again)
        session.expect("TQX file size (KB)  = [10]: ")
        session.send(" 2.5 \n")
        expected = self.expected_pieces(SMALL, "part", "2.5")
        session.expect(COMPLETION % len(expected))
        self.assertEqual(session.finish(), 0)
        self.assertEqual([read(path) for path in pieces(self.folder, "part")], expected)

    def test_size_prompt_takes_no_size_above_the_hard_limit(self):
        # (--max-size, the size offered, answers in turn, the size split at):
        # the size offered is 1 KB below the limit, at least 1 KB (once 10).
        cases = [
            ("60", "59", ["61", "60.001", "50"], "50"),
            ("60", "59", [""], "59"),
            ("1.5", "1", ["2", ""], "1"),
        ]
        self.copy_example("part.TQX")
        for limit, offered, answers, size in cases:
            with self.subTest(limit=limit, answers=answers):
                self.remove_pieces("part")
                session = self.session(["--max-size", limit, "part.TQX"])
                for answer in answers:
                    session.expect("TQX file size (KB)  = [%s]: " % offered)
                    session.send(answer + "\n")
                    if answer != answers[-1]:
                        session.expect("tqxsplit: enter a number from 1 to %s, or just Enter to keep %s\n"
                                       % (limit, offered))
                expected = self.expected_pieces(EXAMPLE, "part", size)
                session.expect(COMPLETION % len(expected))
                self.assertEqual(session.finish(), 0, session.output)
                self.assertEqual([read(path) for path in pieces(self.folder, "part")], expected)

    def test_size_prompt_offers_the_last_answer_to_the_next_input(self):
        self.copy_corpus(SMALL, "a.TQX")
        self.copy_corpus(SMALL, "b.TQX")
        session = self.session(["a.TQX", "b.TQX"])
        session.expect("TQX file size (KB)  = [10]: ")
        session.send("3.3\n")
        # 3.3 KB is 3300 bytes, offered again as 3.3, not 3.3000000000000003.
        session.expect("TQX file size (KB)  = [3.3]: ")
        session.send("\n")
        expected = self.expected_pieces(SMALL, "a", "3.3")
        session.expect(COMPLETION % len(expected))
        self.assertEqual(session.finish(), 0)
        for stem in ("a", "b"):
            self.assertEqual([read(path) for path in pieces(self.folder, stem)], expected)

    def test_overwrite_question_is_answered_by_the_user(self):
        # (existing pieces, the answers to each question in turn, what stderr
        # says of the folder after a refusal, exit status). An answer that is
        # none of y, n, a, q (or yes, no, all, quit, in any case) brings the
        # hint and the same question again; Ctrl-D refuses.
        refused_first = "part.TQX was not split: no piece was written; part1.TQX is left from an earlier split"
        refused_third = ("part.TQX was not split to its end: part1.TQX and part2.TQX are new; part3.TQX "
                         "is left from an earlier split")
        cases = [
            ([1], [["n"]], refused_first, 1),
            ([1], [[""]], refused_first, 1),      # Enter: the default answer is no
            ([1], [["  No "]], refused_first, 1),
            # Once counted as no: an answer that is not one is asked again.
            ([1], [["whatever", "n"]], refused_first, 1),
            ([1], [["yes please", "nope", " Y "]], None, 0),
            ([1], [["\x04"]], refused_first, 1),  # Ctrl-D
            ([1], [["y"]], None, 0),
            ([1], [["yes"]], None, 0),
            ([1], [["YES"]], None, 0),
            ([3], [["n"]], refused_third, 1),     # a later piece: the run stops before it
            ([3], [["Y"]], None, 0),
            # Yes, then no: a mixed set, and stderr says which is which.
            ([2, 3], [["y"], ["n"]], refused_third, 1),
            ([2, 3], [["y"], ["0", "n"]], refused_third, 1),
            # All: this and every later question of the run are yes, unasked.
            ([2, 3], [["a"]], None, 0),
            ([1, 3], [["all"]], None, 0),
            ([1, 3], [["ALL"]], None, 0),
            # Quit: no, and the further inputs are not split.
            ([2, 3], [["q"]], "part.TQX was not split to its end: part1.TQX is new; part2.TQX and "
                              "part3.TQX are left from an earlier split\n"
                              "tqxsplit: quit; not split: 1 further input(s), from other.TQX", 1),
            ([2, 3], [["Quit"]], "part.TQX was not split to its end: part1.TQX is new; part2.TQX and "
                                 "part3.TQX are left from an earlier split\n"
                                 "tqxsplit: quit; not split: 1 further input(s), from other.TQX", 1),
        ]
        hint = "tqxsplit: answer y (yes), n (no, as Enter), a (all) or q (quit)\n"
        self.copy_corpus(SMALL, "part.TQX")
        self.copy_corpus(SMALL, "other.TQX")
        expected = self.expected_pieces(SMALL, "part", "1")
        for existing, answers, told, status in cases:
            with self.subTest(existing=existing, answers=answers):
                for stem in ("part", "other"):
                    for path in pieces(self.folder, stem):
                        os.remove(path)
                for number in existing:
                    write(os.path.join(self.folder, "part%d.TQX" % number), b"old piece\r\n")
                session = self.session(["-s", "1", "part.TQX", "other.TQX"])
                for number, tries in zip(existing, answers):
                    for k, answer in enumerate(tries):
                        question = "part%d.TQX exists. OK to overwrite? [y/N/a/q] " % number
                        session.expect(question)
                        session.send(answer if answer == "\x04" else answer + "\n")
                        if k + 1 < len(tries):
                            session.expect(hint)
                self.assertEqual(session.finish(), status, session.output)
                # No question beyond those answered, and the hint only after a wrong answer.
                asked = sum(len(tries) for tries in answers)
                self.assertEqual(session.output.count("OK to overwrite?"), asked, session.output)
                self.assertEqual(session.output.count(hint), asked - len(answers), session.output)
                found = [read(path) for path in pieces(self.folder, "part")]
                if told is None:
                    self.assertEqual(found, expected)
                    self.assertIn(COMPLETION % len(expected), session.rest())
                    self.assertEqual(len(pieces(self.folder, "other")), len(expected))
                else:
                    stop = existing[len(answers) - 1]  # the piece refused last
                    self.assertEqual(found[:stop - 1], expected[:stop - 1])
                    self.assertEqual(found[stop - 1:], [b"old piece\r\n"] * (len(found) - stop + 1))
                    # Every message starts a line of its own, after Ctrl-D too.
                    self.assertIn("\ntqxsplit: %s\n" % told, session.output)
                    if stop > 1:
                        self.assertIn("tqxsplit: Warning - error accessing output file\n",
                                      session.rest())
                self.assertEqual(temporary_files(self.folder), [])

    def test_file_prompt_edits_completes_and_asks_again(self):
        left, up, backspace = "\x1b[D", "\x1b[A", "\x7f"
        cannot = "tqxsplit: cannot open %s: %s\n"
        # Each case: the options besides the size, the answers typed at the
        # file prompt in turn, and what stderr says after each (None: the
        # run starts).
        cases = [
            ([], [("part.TQX\n", None)]),
            # Arrow keys move in the line instead of echoing ^[[D.
            ([], [("partX.TQX" + left * 4 + backspace + "\n", None)]),
            # Tab completes the file name (and adds a blank, which is dropped).
            ([], [("pa\t\n", None)]),
            ([], [("~/part.TQX\n", None)]),
            # A path dragged onto the terminal comes quoted, with a blank after it.
            ([], [("'part.TQX' \n", None)]),
            ([], [('"part.TQX"\n', None)]),
            # A wrong answer says why and asks again; the history holds it.
            ([], [("nothing.TQX\n", cannot % ("nothing.TQX", "No such file or directory")),
                  ("part.TQX\n", None)]),
            ([], [("sub\n", cannot % ("sub", "Is a directory")), ("part.TQX\n", None)]),
            ([], [("part.TQXX\n", cannot % ("part.TQXX", "No such file or directory")),
                  (up + backspace + "\n", None)]),
            # The file the report is to replace is no input.
            (["--report", "old.nc"],
             [("old.nc\n", "tqxsplit: old.nc is the file of --report old.nc: the report would "
                           "replace it; choose another input\n"), ("part.TQX\n", None)]),
            # Once a G-code file was split into one 16-byte piece, replacing
            # the bear1.TQX of an earlier split; an empty file gave a piece too.
            ([], [("bear.nc\n", 'tqxsplit: bear.nc: not a TQX toolpath: line 1 "G21" is not a record code\n'),
                  ("part.TQX\n", None)]),
            ([], [("empty.TQX\n", "tqxsplit: empty.TQX: empty: no record to split\n"), ("part.TQX\n", None)]),
            # A piece of another program, whose pieces its own would mix with.
            ([], [("job1.TQX\n", "tqxsplit: job1.TQX: not split: its piece names job11.TQX, job12.TQX, ... are "
                                 "those of pieces 11, 12, ... of job.TQX, another program"), ("part.TQX\n", None)]),
        ]
        self.copy_example("part.TQX")
        self.copy_example("old.nc")
        os.mkdir(os.path.join(self.folder, "sub"))
        write(os.path.join(self.folder, "bear.nc"), b"G21\r\nG0 X1 Y2\r\n")
        write(os.path.join(self.folder, "bear1.TQX"), b"1003\r\n1 2 3\r\n")
        write(os.path.join(self.folder, "empty.TQX"), b"")
        self.copy_example("job.TQX")
        self.copy_example("job1.TQX")
        expected = self.expected_pieces(EXAMPLE, "part", "50")
        env = dict(os.environ, HOME=self.folder)
        for options, answers in cases:
            with self.subTest(options=options, answers=answers):
                for path in pieces(self.folder, "part"):
                    os.remove(path)
                session = self.session(["-s", "50"] + options, env=env)
                for keys, told in answers:
                    session.expect("Toolpath file to split [")
                    session.expect("]: ")
                    session.send(keys)
                    if told:
                        session.expect(told)
                session.expect(COMPLETION % len(expected))
                self.assertEqual(session.finish(), 0, session.output)
                self.assertEqual([read(path) for path in pieces(self.folder, "part")], expected)
                self.assertEqual(read(os.path.join(self.folder, "bear1.TQX")), b"1003\r\n1 2 3\r\n")
                self.assertEqual(pieces(self.folder, "empty"), [])
                self.assertEqual(pieces(self.folder, "job1"), [])

    def test_ctrl_c_anywhere_exits_130_and_says_so(self):
        # (options, what to wait for, stderr after Ctrl-C)
        cases = [
            (["-s", "50"], "Toolpath file to split [", "tqxsplit: interrupted: nothing was split\n"),
            (["part.TQX"], "TQX file size (KB)  = [10]: ",
             "tqxsplit: interrupted: part.TQX was not split, no piece was written\n"),
            (["-s", "50", "part.TQX"], "part2.TQX exists. OK to overwrite? [y/N/a/q] ",
             "tqxsplit: interrupted at input line %d of part.TQX: part1.TQX is the last piece "
             "written; the rest of the input was not split\n"),
        ]
        self.copy_example("part.TQX")
        expected = self.expected_pieces(EXAMPLE, "part", "50")
        for args, wait, told in cases:
            with self.subTest(wait=wait):
                for path in pieces(self.folder, "part"):
                    os.remove(path)
                write(os.path.join(self.folder, "part2.TQX"), b"old piece\r\n")
                session = self.session(args)
                session.expect(wait)
                session.send("\x03")
                self.assertEqual(session.finish(), 130, session.output)
                if "%d" in told:
                    self.assertEqual(read(os.path.join(self.folder, "part1.TQX")), expected[0])
                    # Piece 1 ends with the record on the line it reached.
                    plan = run(["--plan", "-s", "50", "part.TQX"], self.folder).stdout
                    line = int(re.search(r"^\s+1\s+\d+\s+\d+-(\d+)", plan, re.M).group(1))
                    told = told % line
                self.assertIn(told, session.rest())
                self.assertNotIn("Sectioning completed", session.output)
                self.assertEqual(read(os.path.join(self.folder, "part2.TQX")), b"old piece\r\n")
                self.assertEqual(temporary_files(self.folder), [])

    def test_cancelled_prompts_leave_nothing_behind(self):
        # (prompt to cancel, key: Ctrl-D ends the input, Ctrl-C interrupts, status)
        cases = [
            ("Toolpath file to split [", "\x04", 1),
            ("TQX file size (KB)  = [10]: ", "\x04", 1),
            ("Toolpath file to split [", "\x03", 130),
            ("TQX file size (KB)  = [10]: ", "\x03", 130),
        ]
        self.copy_corpus(SMALL, "T.TQX")
        first = os.path.join(self.folder, "T1.TQX")
        write(first, b"old piece\r\n")
        for prompt, key, status in cases:
            with self.subTest(prompt=prompt, key=repr(key)):
                session = self.session(["-y"])
                session.expect("Toolpath file to split [")
                if prompt.startswith("TQX"):
                    session.send("\n")
                    session.expect(prompt)
                session.send(key)
                self.assertEqual(session.finish(), status, session.output)
                if key == "\x04":
                    # The prompt's line is ended before the message.
                    self.assertIn("\ntqxsplit: cancelled\n", session.output)
                self.assertNotIn("Sectioning completed", session.output)
                self.assertEqual(read(first), b"old piece\r\n")
                self.assertEqual(sorted(os.listdir(self.folder)), ["T.TQX", "T1.TQX"])

    def test_progress_line_fits_the_terminal_and_is_cleared(self):
        # The line is redrawn at most every tenth of a second: the run is held
        # at a read in the middle of the input until the first drawing is
        # shown and more than that has passed, so that the rest of the run
        # draws it again, however fast the machine splits.
        big = os.path.join(self.folder, "big.TQX")
        make_job(big, 4)
        hold = Hold(self, path=big, at=os.path.getsize(big) // 2)
        columns = 40
        session = self.session(["-s", "100", big], columns, env=hold.env)
        session.expect(" MB/s")
        hold.wait(session.process)
        # More than a tenth of a second since that drawing: a wait for the
        # least time that must pass, which holds however slow the machine is.
        time.sleep(0.2)
        hold.release()
        session.expect("Sectioning completed ...  ")
        self.assertEqual(session.finish(), 0)
        progress, completion = without_size_warnings(session.output).split("Sectioning completed", 1)
        self.assertRegex(completion, r"^ \.\.\.  \d+ files written\n$")
        drawn = [segment for segment in progress.split("\r") if segment.strip()]
        self.assertGreater(len(drawn), 1)
        for segment in drawn:
            self.assertLessEqual(len(segment), columns - 1)
            self.assertRegex(segment, r"^\S*big\d+\.TQX  \d+%  \d+\.\d MB/s *$")
        # The line is wiped before the completion message.
        self.assertRegex(progress, r"\r +\r$")
        # A long path loses its beginning, not its end.
        self.assertTrue(drawn[0].startswith("..."))

    def test_verify_shows_its_progress_and_clears_it(self):
        big = os.path.join(self.folder, "big.TQX")
        make_job(big, 30)
        self.assertEqual(run(["-s", "1000", "big.TQX"], self.folder).returncode, 0)
        session = self.session(["--verify", big])
        session.expect("OK: ")
        self.assertEqual(session.finish(), 0)
        progress, verdict = session.output.split("OK: ", 1)
        self.assertRegex(verdict, r"^\d+ pieces of %s stand on their own" % re.escape(big))
        drawn = [segment for segment in progress.split("\r") if segment.strip()]
        steps = set()
        for segment in drawn:
            match = re.match(r"^(\S*big\.TQX): checking the (pieces|records)  \d+%(  \d+\.\d MB/s)? *$",
                             segment)
            self.assertTrue(match, segment)
            steps.add(match.group(2))
        self.assertEqual(steps, {"pieces", "records"})
        # The line is wiped before the verdict.
        self.assertRegex(progress, r"\r +\r$")
        # tqxcheck shows the same line for its check.
        session = self.session([big], program=TQXCHECK)
        session.expect("ok: ")
        self.assertEqual(session.finish(), 0)
        progress = session.output.split("ok: ", 1)[0]
        drawn = [segment for segment in progress.split("\r") if segment.strip()]
        self.assertGreater(len(drawn), 0)
        for segment in drawn:
            self.assertRegex(segment, r"^\S*big\.TQX: checking the records  \d+%(  \d+\.\d MB/s)? *$")
        self.assertRegex(progress, r"\r +\r$")

    def test_quiet_shows_no_progress_and_no_completion(self):
        source = self.copy_corpus(SMALL, "part.TQX")
        session = self.session(["-q", "-s", "1", source])
        self.assertEqual(session.finish(), 0)
        self.assertEqual(without_size_warnings(session.output), "")
        self.assertGreater(len(pieces(self.folder, "part")), 1)


def console_text(output):
    """What a wine console shows on its pseudo-terminal, without the control
    sequences it draws with: its cursor moves forward are the spaces they
    skip."""
    output = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), output)
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", output)


@windows_too
class WindowsConsoleTest(FolderTest):
    """tqxsplit.exe at a console: wine's, drawn on a pseudo-terminal. Wine's
    console draws what the program writes again in its own way (a character
    at a time, its carriage returns as moves of its cursor), so only what it
    shows is compared: the progress line and the completion, or nothing with
    --quiet. The answers typed at it are not tested: wine takes typed keys
    only once its console is ready, which a test cannot see."""

    def setUp(self):
        super().setUp()
        if not WINDOWS:
            self.skipTest("a test of the Windows console; TerminalTest is the terminal's")

    def shown(self, args):
        """The exit status of tqxsplit ARGS at the console, and what it shows."""
        session = TerminalSession(args, self.folder)
        self.addCleanup(lambda: session.process.poll() is None and session.process.kill())
        status = session.finish()
        return status, console_text(session.output)

    def test_progress_line_is_drawn_before_the_completion(self):
        self.copy_example()
        status, shown = self.shown(["-y", "-s", "50", "bracket.TQX"])
        self.assertEqual(status, 0, shown)
        self.assertRegex(shown, r"^bracket1\.TQX  \d+%  \d+\.\d MB/s")
        self.assertRegex(shown, r"Sectioning completed \.\.\.  6 files written\s*$")
        self.assertEqual(len(pieces(self.folder, "bracket")), 6)

    def test_quiet_shows_nothing(self):
        self.copy_example()
        status, shown = self.shown(["-q", "-y", "-s", "50", "bracket.TQX"])
        self.assertEqual(status, 0, shown)
        self.assertEqual(shown.strip(), "")
        self.assertEqual(len(pieces(self.folder, "bracket")), 6)
