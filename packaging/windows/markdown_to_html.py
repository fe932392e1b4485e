#!/usr/bin/env python3
"""Makes the HTML documents of the Windows packages from the Markdown ones:
each FILE.md given, relative to SOURCE, becomes FILE.html in OUTPUT, with
the same folders. Headings get the anchors GitHub gives them, so that the
documents' #fragments lead where they do in the checkout; links to other
documents that are converted lead to their .html, and a link to LICENSE to
LICENSE.txt (the name the packages give it). A link to a file of the
checkout that the packages do not hold (the SHIPPED files, relative to
SOURCE, are those beside the documents) becomes its text alone, so that
the packages have no dead link. Links to other sites are left as they are.
The output depends on the input alone.

Usage: markdown_to_html.py SOURCE OUTPUT [--shipped FILE...] -- FILE.md...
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


LINK = re.compile(r'<a href="([^"]*)"([^>]*)>(.*?)</a>', re.S)


def relink(folder, converted, shipped):
    """A function that rewrites one link (an a element) of a converted
    document in `folder`: `converted` and `shipped` are the packages'
    documents and other files, relative to the source root."""

    def rewrite(match):
        target, rest, text = html.unescape(match.group(1)), match.group(2), match.group(3)
        if re.match(r"^[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
            return match.group(0)
        path, hash_, fragment = target.partition("#")
        name = os.path.normpath(os.path.join(folder, path))
        if name in converted:
            path = path[: -len(".md")] + ".html"
        elif name == "LICENSE":
            path += ".txt"
        elif name not in shipped:
            return text
        return '<a href="%s"%s>%s</a>' % (html.escape(path + hash_ + fragment), rest, text)

    return rewrite


def convert(source, output, name, names, shipped):
    with open(os.path.join(source, name), encoding="utf-8") as f:
        text = f.read()
    body = markdown.markdown(
        text,
        extensions=["tables", "fenced_code", "toc"],
        extension_configs={"toc": {"slugify": github_anchor}},
    )
    # Links are relative to the document's own folder.
    body = LINK.sub(relink(os.path.dirname(name), set(names), shipped), body)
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
    if len(argv) < 4 or "--" not in argv:
        sys.stderr.write(__doc__)
        return 2
    source, output = argv[1], argv[2]
    options, names = argv[3 : argv.index("--")], argv[argv.index("--") + 1 :]
    shipped = set(options[1:]) if options[:1] == ["--shipped"] else set()
    if options and options[0] != "--shipped":
        sys.stderr.write(__doc__)
        return 2
    names = [os.path.normpath(n) for n in names]
    shipped = {os.path.normpath(n) for n in shipped}
    for name in names:
        convert(source, output, name, names, shipped)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
