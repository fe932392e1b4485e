#!/usr/bin/env python3
"""Checks that every relative link (href, src) of the HTML documents in a
folder resolves there: the file it names exists, and a #fragment names an
id of the page it leads to. Links to other sites (a scheme such as http:)
are not followed.

Usage: check_html_links.py FOLDER
Prints each broken link as FILE: target, and exits 1 if there is one; exits
2 when the folder holds no HTML document.
"""

import html
import os
import re
import sys
from urllib.parse import unquote

LINK = re.compile(r'(?:href|src)="([^"]*)"')
ID = re.compile(r'\bid="([^"]*)"')


def ids(path, cache={}):
    if path not in cache:
        with open(path, encoding="utf-8") as f:
            cache[path] = {html.unescape(i) for i in ID.findall(f.read())}
    return cache[path]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    pages = []
    for here, _, files in sorted(os.walk(folder)):
        pages += [os.path.join(here, name) for name in sorted(files) if name.endswith(".html")]
    if not pages:
        print("check_html_links: no HTML document in %s" % folder, file=sys.stderr)
        return 2
    broken = 0
    for page in pages:
        with open(page, encoding="utf-8") as f:
            targets = [html.unescape(t) for t in LINK.findall(f.read())]
        for target in targets:
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue
            path, _, fragment = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(page), unquote(path))) if path else page
            if not os.path.isfile(resolved) or (
                fragment and (not resolved.endswith(".html") or unquote(fragment) not in ids(resolved))
            ):
                print("%s: %s" % (os.path.relpath(page, folder), target))
                broken += 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
