#!/usr/bin/env python3
"""Puts the entries of a zip in the order of their names, in place: the
same entries with the same times, attributes and extra fields, compressed
again with deflate. CPack adds the files of its staging folder in the order
the file system lists them, which differs from one file system to another;
in name order the zip is the same from any build folder. The extra field of
Unix owners (the builder's user and group ids, of no use on Windows) is
left out, so that the zip is the same whoever builds it.

Usage: sort_zip.py ZIP
"""

import os
import sys
import struct
import zipfile

UNIX_OWNERS = 0x7875


def without_owners(extra):
    """The extra field `extra` without its Unix owners' block."""
    kept = b""
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        block, extra = extra[: 4 + size], extra[4 + size :]
        if tag != UNIX_OWNERS:
            kept += block
    return kept + extra


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    path = argv[1]
    sorted_path = path + ".sorted"
    with zipfile.ZipFile(path) as source:
        entries = sorted(source.infolist(), key=lambda entry: entry.filename)
        with zipfile.ZipFile(sorted_path, "w") as target:
            for entry in entries:
                data = source.read(entry)
                copy = zipfile.ZipInfo(entry.filename, entry.date_time)
                copy.external_attr = entry.external_attr
                copy.create_system = entry.create_system
                copy.extra = without_owners(entry.extra)
                copy.compress_type = zipfile.ZIP_DEFLATED if data else zipfile.ZIP_STORED
                target.writestr(copy, data, compresslevel=9)
    os.replace(sorted_path, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
