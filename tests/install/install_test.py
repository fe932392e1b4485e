"""Tests of tqxsplit as installed: `cmake --install` into a scratch prefix,
the installed program finding its own module, --version, the man pages, the
bash completion, and the documents, whose relative links must resolve in
the installation.

CTest passes TQXSPLIT and TQXCHECK (the build tree's programs), TQX_BUILD_DIR
(the build tree to install from), TQX_MAN_DIR (the man pages made, empty
when they are not), TQX_LIBDIR (the library folder of the installation,
lib or lib/<multiarch>) and TQX_SOURCE_DIR in the environment.
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from cli_support import TQXSPLIT, FolderTest, pieces, read  # noqa: E402

TQXCHECK = os.environ.get("TQXCHECK", "tqxcheck")
BUILD_DIR = os.environ.get("TQX_BUILD_DIR", "")
MAN_DIR = os.environ.get("TQX_MAN_DIR", "")
MODULE_DIR = os.path.join(os.environ.get("TQX_LIBDIR", "lib"), "tqxsplit")
SOURCE_DIR = os.environ.get("TQX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "bracket.TQX")
COMPLETION_FILE = os.path.join(SOURCE_DIR, "packaging", "bash-completion", "tqxsplit")
MODULE = "libtqxsection.so"
DOC_DIR = "share/doc/tqxsplit"
LINK_CHECK = os.path.join(SOURCE_DIR, "tools", "check_doc_links.py")


def source_documents():
    """The files of docs/ that are installed beside the README."""
    folder = os.path.join(SOURCE_DIR, "docs")
    return sorted(name for name in os.listdir(folder)
                  if os.path.splitext(name)[1] in (".md", ".json", ".png"))


def run(program, args, cwd, env=None):
    return subprocess.run([program] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=600, env=env)


def help_options(program):
    """Every option name (-s, --size, ...) that `program --help` lists."""
    text = subprocess.run([program, "--help"], stdout=subprocess.PIPE, text=True,
                          check=True).stdout
    names = set()
    for line in text.splitlines():
        match = re.match(r"^  (-[-\w]+(?:,-[-\w]+)*)", line)
        if match:
            names.update(match.group(1).split(","))
    return names


def mentions(text, option):
    """True when `text` names `option` as a word of its own."""
    return re.search(r"(?<![-\w])%s(?![-\w])" % re.escape(option), text) is not None


def split_example(program, folder):
    """Splits the example at 50 KB in `folder` with `program`; the pieces."""
    os.makedirs(folder)
    shutil.copyfile(EXAMPLE, os.path.join(folder, "bracket.TQX"))
    result = run(program, ["-y", "-q", "-s", "50", "bracket.TQX"], folder)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return [read(path) for path in pieces(folder, "bracket")]


class InstallTest(FolderTest):
    def setUp(self):
        super().setUp()
        self.prefix = os.path.join(self.folder, "prefix")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix],
                       stdout=subprocess.DEVNULL, check=True)
        self.tqxsplit = os.path.join(self.prefix, "bin", "tqxsplit")

    def installed_files(self):
        found = []
        for folder, _, files in os.walk(self.prefix):
            found += [os.path.relpath(os.path.join(folder, name), self.prefix) for name in files]
        return sorted(found)

    def test_the_layout(self):
        expected = [
            "bin/tqxcheck", "bin/tqxsplit", os.path.join(MODULE_DIR, MODULE),
            "share/bash-completion/completions/tqxcheck",
            "share/bash-completion/completions/tqxsplit",
            "share/doc/tqxsplit/LICENSE", "share/doc/tqxsplit/README.md",
        ] + [os.path.join(DOC_DIR, "docs", name) for name in source_documents()]
        if MAN_DIR:
            expected += ["share/man/man1/tqxcheck.1", "share/man/man1/tqxsplit.1"]
        self.assertEqual(self.installed_files(), sorted(expected))

    def test_every_relative_link_of_the_installed_documents_resolves(self):
        self.assertIn("manual.md", source_documents())
        result = subprocess.run([sys.executable, LINK_CHECK, os.path.join(self.prefix, DOC_DIR)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        # The check finds a link that leads out of the installation.
        readme = os.path.join(self.prefix, DOC_DIR, "README.md")
        with open(readme, "a") as f:
            f.write("\nSee [the tests](tools/test.sh).\n")
        result = subprocess.run([sys.executable, LINK_CHECK, os.path.join(self.prefix, DOC_DIR)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("README.md:", result.stderr)
        self.assertIn("tools/test.sh does not resolve", result.stderr)

    def test_the_installed_documents_are_those_of_the_checkout(self):
        for name in ["README.md"] + [os.path.join("docs", name) for name in source_documents()]:
            with self.subTest(document=name):
                with open(os.path.join(SOURCE_DIR, name), "rb") as f:
                    source = f.read()
                with open(os.path.join(self.prefix, DOC_DIR, name), "rb") as f:
                    self.assertEqual(f.read(), source)

    def test_the_installed_program_splits_as_the_build_tree_does(self):
        built = split_example(TQXSPLIT, os.path.join(self.folder, "built"))
        installed = split_example(self.tqxsplit, os.path.join(self.folder, "installed"))
        self.assertGreater(len(built), 2)
        self.assertEqual(installed, built)
        checked = run(os.path.join(self.prefix, "bin", "tqxcheck"), ["bracket.TQX"],
                      os.path.join(self.folder, "installed"))
        self.assertEqual(checked.returncode, 0, checked.stderr)

    def test_version_names_the_module_of_the_installation(self):
        result = run(self.tqxsplit, ["--version"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        module = os.path.realpath(os.path.join(self.prefix, MODULE_DIR, MODULE))
        self.assertRegex(result.stdout, r"^tqxsplit \d+\.\d+\.\d+\n")
        self.assertTrue(result.stdout.endswith(
            "\nmodule interface version 1000\nmodule %s\n" % module), result.stdout)
        # A link to the program elsewhere still finds the module of its installation.
        link = os.path.join(self.folder, "tqxsplit")
        os.symlink(self.tqxsplit, link)
        self.assertEqual(run(link, ["--version"], self.folder).stdout, result.stdout)

    def test_module_option_overrides_the_installed_module(self):
        other = os.path.join(os.path.dirname(os.path.realpath(TQXSPLIT)), MODULE)
        result = run(self.tqxsplit, ["--module", other, "--version"], self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith("\nmodule %s\n" % os.path.realpath(other)))

    def test_a_program_without_its_module_says_where_it_looked(self):
        # Alone in a folder: no module beside it nor in ../lib/tqxsplit, and
        # the library path, where a module lies, is never searched.
        alone = os.path.join(self.folder, "alone", "bin")
        os.makedirs(alone)
        program = shutil.copy(self.tqxsplit, alone)
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(self.prefix, MODULE_DIR))
        shutil.copyfile(EXAMPLE, os.path.join(self.folder, "part.TQX"))
        expected = ("tqxsplit: cannot find the sectioning module: neither %s nor %s exists; "
                    "give --module PATH\n" % (os.path.join(alone, MODULE),
                                              os.path.join(self.folder, "alone", MODULE_DIR,
                                                           MODULE)))
        for args in (["part.TQX"], ["--version"]):
            with self.subTest(args=args):
                result = run(program, args, self.folder, env)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, expected)
        self.assertEqual(pieces(self.folder, "part"), [])


class DocumentationTest(unittest.TestCase):
    def man_page(self, name):
        if not MAN_DIR:
            self.skipTest("the man pages are not made in this build (TQX_MAN_PAGES=OFF)")
        with open(os.path.join(MAN_DIR, name + ".1")) as f:
            # The text without roff's font changes (\fB...\fR) and with its
            # escaped hyphens (\-) plain.
            return re.sub(r"\\f[BIRP]", "", f.read()).replace("\\-", "-")

    def test_every_option_of_the_help_is_in_the_man_page(self):
        for program, page in ((TQXSPLIT, "tqxsplit"), (TQXCHECK, "tqxcheck")):
            text = self.man_page(page)
            options = help_options(program)
            self.assertIn("--help", options)
            for option in sorted(options):
                with self.subTest(page=page, option=option):
                    self.assertTrue(mentions(text, option), "not in the man page")

    def test_every_option_of_the_help_is_completed(self):
        with open(COMPLETION_FILE) as f:
            text = f.read()
        for program in (TQXSPLIT, TQXCHECK):
            for option in sorted(help_options(program)):
                with self.subTest(program=os.path.basename(program), option=option):
                    self.assertTrue(mentions(text, option), "not in " + COMPLETION_FILE)


class CompletionTest(FolderTest):
    def complete(self, *words):
        """The completions bash offers for the last of `words` after tqxsplit
        (or tqxcheck when the first word is that), in the test's folder."""
        command = words[0] if words and words[0] in ("tqxsplit", "tqxcheck") else "tqxsplit"
        words = list(words) if words and words[0] == command else [command] + list(words)
        script = ('source "$1"; shift; complete -p "$1"; COMP_WORDS=("$@"); '
                  'COMP_CWORD=$(($# - 1)); $(complete -p "$1" | sed "s/.*-F \\([^ ]*\\).*/\\1/"); '
                  'printf "%s\\n" "${COMPREPLY[@]}"')
        result = subprocess.run(["bash", "--norc", "-c", script, "bash", COMPLETION_FILE] + words,
                                cwd=self.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, check=True)
        registered, *offered = result.stdout.splitlines()
        self.assertEqual(registered, "complete -o filenames -F _%s %s" % (command, command))
        return sorted(line for line in offered if line)

    def test_inputs_options_and_their_values(self):
        for name in ("a.TQX", "b.tqx", "c e.TQX", "notes.txt", "plot.svg", "old.json"):
            open(os.path.join(self.folder, name), "w").close()
        os.mkdir(os.path.join(self.folder, "jobs"))
        # (words typed, completions offered)
        cases = [
            ([""], ["a.TQX", "b.tqx", "c e.TQX", "jobs"]),
            (["-s", "50", "c"], ["c e.TQX"]),
            (["--p"], ["--plan", "--preview"]),
            (["--no"], ["--no-clobber"]),
            (["--size", ""], []),
            (["--tol", ""], []),
            (["--preview", ""], ["jobs", "plot.svg"]),
            (["--report", ""], ["jobs", "old.json"]),
            (["--dig"], ["--digits"]),
            (["--digits", ""], []),
            (["--sep"], ["--separator"]),
            (["--separator", ""], []),
            (["tqxcheck", "--d"], ["--digits"]),
            (["tqxcheck", "--separator", ""], []),
            (["tqxcheck", "--u"], ["--unfinished"]),
            (["tqxcheck", "a.TQX", ""], ["a.TQX", "b.tqx", "c e.TQX", "jobs"]),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(*words), expected)


if __name__ == "__main__":
    unittest.main()
