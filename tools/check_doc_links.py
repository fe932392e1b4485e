#!/usr/bin/env python3
"""Checks that every relative link of the Markdown documents given resolves:
the file or folder it names exists, and a #fragment names a heading of the
Markdown file it leads to (as GitHub makes heading anchors). Links to other
sites (http:, https:, mailto:) are not followed.

Usage: check_doc_links.py PATH...   (a .md file, or a folder searched for them)
Prints each broken link as FILE:LINE: target, and exits 1 if there is one;
exits 2 when no document is found.
"""

import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
CODE_SPAN = re.compile(r"`+[^`]*`+")


def prose_lines(path):
    """(number, line, prose) of the lines of `path` outside code blocks; in
    `prose` the code spans are blanked."""
    in_fence = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith("```"):
                in_fence = not in_fence
                continue
            if in_fence or line.startswith("    ") or line.startswith("\t"):
                continue
            yield number, line, CODE_SPAN.sub("", line)


def anchor(heading):
    """The anchor GitHub gives a heading's text."""
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    for _, line, _ in prose_lines(path):
        match = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if match:
            base = anchor(match.group(1))
            name, n = base, 1
            while name in found:
                name = "%s-%d" % (base, n)
                n += 1
            found.add(name)
    return found


def documents(paths):
    for path in paths:
        if os.path.isdir(path):
            for folder, _, files in sorted(os.walk(path)):
                for name in sorted(files):
                    if name.endswith(".md"):
                        yield os.path.join(folder, name)
        elif path.endswith(".md"):
            yield path


def broken_links(path):
    for number, _, line in prose_lines(path):
        for match in LINK.finditer(line):
            target = match.group(1)
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue
            file_part, _, fragment = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                if file_part else path
            if not os.path.exists(resolved):
                yield number, target
            elif fragment and resolved.endswith(".md") and fragment not in anchors(resolved):
                yield number, target


def main(argv):
    docs = list(documents(argv[1:]))
    if not docs:
        print("check_doc_links: no Markdown document in %s" % " ".join(argv[1:]), file=sys.stderr)
        return 2
    broken = 0
    links = 0
    for path in docs:
        for _, _, line in prose_lines(path):
            links += len(LINK.findall(line))
        for number, target in broken_links(path):
            print("%s:%d: %s does not resolve" % (path, number, target), file=sys.stderr)
            broken += 1
    if broken == 0:
        print("check_doc_links: %d links of %d documents resolve" % (links, len(docs)))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
