#!/usr/bin/env python3
"""Makes the HTML documents of the Windows packages from the Markdown ones:
each FILE.md given, relative to SOURCE, becomes FILE.html in OUTPUT, with
the same folders. Headings get the anchors GitHub gives them, so that the
documents' #fragments lead where they do in the checkout; links to other
documents that are converted lead to their .html, and a link to LICENSE to
LICENSE.txt (the name the packages give it). Links to other sites are left
as they are. The output depends on the input alone.

Usage: markdown_to_html.py SOURCE OUTPUT FILE.md...
"""

import html
import os
import re
import sys

import markdown


def github_anchor(heading, separator="-"):
    """The anchor GitHub gives a heading's text (as tools/check_doc_links.py)."""
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


HREF = re.compile(r'(href|src)="([^"]*)"')


def relink(converted):
    """A function that rewrites one href or src of a converted document."""

    def rewrite(match):
        attribute, target = match.group(1), html.unescape(match.group(2))
        if re.match(r"^[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
            return match.group(0)
        path, hash_, fragment = target.partition("#")
        if path.endswith(".md") and path in converted:
            path = path[: -len(".md")] + ".html"
        elif os.path.basename(path) == "LICENSE":
            path += ".txt"
        return '%s="%s"' % (attribute, html.escape(path + hash_ + fragment))

    return rewrite


def convert(source, output, name, names):
    with open(os.path.join(source, name), encoding="utf-8") as f:
        text = f.read()
    body = markdown.markdown(
        text,
        extensions=["tables", "fenced_code", "toc"],
        extension_configs={"toc": {"slugify": github_anchor}},
    )
    folder = os.path.dirname(name)
    # Links are relative to the document's own folder.
    converted = {os.path.relpath(n, folder or ".") for n in names}
    body = HREF.sub(relink(converted), body)
    title = re.search(r"<h1[^>]*>(.*?)</h1>", body)
    title = re.sub(r"<[^>]+>", "", title.group(1)) if title else name
    page = (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>%s</title>\n<style>\nbody { max-width: 50em; margin: 2em auto; padding: 0 1em;"
        " font-family: sans-serif; line-height: 1.4; }\n"
        "pre, code { font-family: Consolas, monospace; }\npre { background: #f4f4f4; padding: 0.5em; overflow-x: auto; }\n"
        "table { border-collapse: collapse; }\nth, td { border: 1px solid #ccc; padding: 0.2em 0.5em; vertical-align: top; }\n"
        "</style>\n</head>\n<body>\n%s\n</body>\n</html>\n" % (title, body)
    )
    target = os.path.join(output, name[: -len(".md")] + ".html")
    os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
    with open(target, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    source, output, names = argv[1], argv[2], argv[3:]
    for name in names:
        convert(source, output, name, names)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
