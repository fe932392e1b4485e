"""tqxsplit.exe under wine against tqxsplit on Linux: the example and every
shared corpus program split at two sizes in each mode must give the same
piece files, byte for byte, and the same exit status.

    compare_corpus.py LINUX_BIN WINDOWS_BIN EXAMPLE SHARED_DIR

Without the corpus (SHARED_DIR/corpus/tqx) only the example is compared, and
the corpus programs are counted as skipped, with the reason. Modes that take
the lines of one program (--at, --from) run a call for each program; the
others split every program in one call, as each Windows program start costs
more than the split. Prints the count of comparisons (one program at one
size in one mode) identical, different and skipped; exits 1 if any differs.
WINEPREFIX names a prepared wine prefix.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

WINE = shutil.which("wine64", path="/usr/lib/wine:" + os.environ.get("PATH", "")) or "wine"
TIMEOUT = 1800
# Two sizes that give from one piece to a thousand or so of the largest.
SIZES = ["5", "50"]
# (name, options, per program): per-program modes get their lines from
# lines_of(the program's line count).
MODES = [
    ("plain", [], None),
    ("--by-tool", ["--by-tool"], None),
    ("--at", ["--at"], lambda count: ",".join(str(code_line(count * k // 3)) for k in (1, 2))),
    ("--from", ["--from"], lambda count: str(code_line(count * 2 // 5))),
    ("--digits/--separator", ["--digits", "3", "--separator", "-"], None),
    ("--cut-at-rapids", ["--cut-at-rapids"], None),
    ("--whole-drill-cycles", ["--whole-drill-cycles"], None),
]


def code_line(line):
    """The code line of the record at or before `line` (records are two
    lines, the code line first): an odd line, at least 3."""
    line = max(line, 3)
    return line if line % 2 == 1 else line - 1


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def split(program, args, cwd):
    """Runs a split. Under wine a program now and then fails to start on a
    busy machine, exiting 1 with no output at all, which tqxsplit never does
    (every failure says why, on stderr): such a run is made once more."""
    def once():
        return subprocess.run(program + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT)
    result = once()
    if result.returncode == 1 and not result.stdout and not result.stderr:
        print("%s exited 1 with no output (a failed start); run again" % " ".join(program + args))
        result = once()
    return result


def pieces_of(folder, stem):
    """The piece files of `stem` in `folder` (any numbering and separator)."""
    pattern = re.compile(re.escape(stem) + r"(-from\d+-|-)?\d+\.TQX")
    return sorted(name for name in os.listdir(folder) if pattern.fullmatch(name))


def same_files(a, b, names):
    for name in names:
        with open(os.path.join(a, name), "rb") as x, open(os.path.join(b, name), "rb") as y:
            if x.read() != y.read():
                return False
    return True


def main():
    linux_bin, windows_bin, example, shared = sys.argv[1:5]
    linux = [os.path.join(linux_bin, "tqxsplit")]
    windows = [WINE, windows_path(os.path.join(windows_bin, "tqxsplit.exe"))]
    work = tempfile.mkdtemp(prefix="tqx_win64_corpus_")
    try:
        inputs = os.path.join(work, "in")
        os.mkdir(inputs)
        shutil.copy(example, inputs)
        corpus = os.path.join(shared, "corpus", "tqx")
        skipped = 0
        if os.path.isdir(corpus):
            names = sorted(n for n in os.listdir(corpus) if n.endswith(".TQX"))
            for name in names:
                shutil.copy(os.path.join(corpus, name), inputs)
        programs = sorted(os.listdir(inputs))
        line_counts = {}
        for name in programs:
            with open(os.path.join(inputs, name), "rb") as f:
                line_counts[name] = f.read().count(b"\n")
        identical = different = 0
        for size in SIZES:
            for mode, options, lines in MODES:
                # Each call: (the programs it splits, its arguments after the options).
                if lines is None:
                    calls = [(programs, ["in/" + name for name in programs])]
                else:
                    calls = [([name], [lines(line_counts[name]), "in/" + name]) for name in programs]
                for split_programs, rest in calls:
                    out = {}
                    status = {}
                    for system, program in (("linux", linux), ("windows", windows)):
                        out[system] = os.path.join(work, system)
                        os.mkdir(out[system])
                        result = split(program, ["-q", "-y", "-s", size, "-o", system] + options + rest, work)
                        status[system] = result.returncode
                        if result.returncode not in (0, 1):
                            print("%s, -s %s %s: %s exits %d: %s" % (" ".join(split_programs), size, mode, system,
                                                                    result.returncode,
                                                                    result.stderr.decode("utf-8", "replace")))
                    for name in split_programs:
                        stem = os.path.splitext(name)[0]
                        linux_pieces = pieces_of(out["linux"], stem)
                        windows_pieces = pieces_of(out["windows"], stem)
                        if (status["linux"] == status["windows"] and linux_pieces == windows_pieces and
                                linux_pieces and same_files(out["linux"], out["windows"], linux_pieces)):
                            identical += 1
                        else:
                            different += 1
                            print("different: %s at -s %s %s: exit %d and %d, %d and %d pieces" % (
                                name, size, mode, status["linux"], status["windows"], len(linux_pieces),
                                len(windows_pieces)))
                    shutil.rmtree(out["linux"])
                    shutil.rmtree(out["windows"])
        if not os.path.isdir(corpus):
            # The corpus's comparisons, each size in each mode, counted once.
            skipped = len(SIZES) * len(MODES)
            print("corpus comparison: the example alone, the corpus skipped (its %d sizes and modes): no %s" % (
                skipped, corpus))
        print("corpus comparison: %d identical, %d different, %d skipped" % (identical, different, skipped))
        return 1 if different else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
