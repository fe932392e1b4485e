#!/usr/bin/env python3
"""Checks what the Windows module carries: a 32-bit DLL exporting exactly
its entry points and the host-class copies, importing the host services
from the host's executable and core library and nothing of the toolchain's
runtime, with its string table, bitmaps and version block, and with no
time stamp and no symbol table.

    check_dll.py DLL SOURCE_DIR OBJDUMP WRESTOOL
"""
import re
import struct
import subprocess
import sys

EXPORTS = {"m_main", "m_version", "m_configure", "m_listen", "m_services", "_ZN12CLongProcessC1ERKS_",
           "_ZN12CLongProcessaSERKS_"}
IMPORTS = {
    "Brindolux.exe": {"current_dir", "UpdateStatusBarText", "KeyPress"},
    "BrindoluxCore.dll": {
        "PromptForFileToOpen", "get_b_real", "message_box_ok", "message_box_yes_no",
        "cleartextall", "write_int", "file_exists", "fopen_hl", "fputln_hl", "fclose_hl",
        "fdiscard_hl", "reduce_filename", "fopen_input", "freadln", "feof_hl", "ferror_hl", "fclose_input",
        "parse_reals", "tol"},
}
SYSTEM_LIBRARIES = {"kernel32.dll", "msvcrt.dll", "user32.dll"}
US_ENGLISH = 1033
BITMAPS = {101: "section_16.bmp", 102: "section_24.bmp"}

failures = []


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: {got!r}, expected {wanted!r}")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def check_tables(dll, objdump):
    text = run(objdump, "-p", dll).decode()
    expect("PE magic", re.search(r"^Magic\s+(\w+)", text, re.M).group(1), "010b")
    characteristics = int(re.search(r"^Characteristics 0x(\w+)", text, re.M).group(1), 16)
    expect("is a DLL", bool(characteristics & 0x2000), True)
    names = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\t\[.*\n)*)", text)
    exported = set(re.findall(r"\]\s+(\S+)", names.group(1))) if names else set()
    expect("exports", exported, EXPORTS)
    imported = {}
    for block in re.split(r"\n\s*DLL Name: ", text)[1:]:
        library, _, rest = block.partition("\n")
        rows = rest.split("\n\n")[0].splitlines()[1:]
        imported[library.strip()] = {row.split()[-1] for row in rows if row.split()}
    for library, functions in IMPORTS.items():
        expect(f"imports from {library}", imported.get(library), functions)
    others = {name.lower() for name in imported} - {name.lower() for name in IMPORTS}
    expect("other libraries imported", others - SYSTEM_LIBRARIES, set())


def check_reproducible(dll, objdump):
    """What would make two builds differ is absent: time stamps in the COFF
    header and the export table, and the symbol table."""
    with open(dll, "rb") as f:
        image = f.read()
    (pe_offset,) = struct.unpack_from("<I", image, 0x3C)
    expect("PE signature", image[pe_offset:pe_offset + 4], b"PE\0\0")
    time_stamp, _, symbols = struct.unpack_from("<III", image, pe_offset + 8)
    expect("COFF header time stamp", time_stamp, 0)
    expect("symbols in the symbol table", symbols, 0)
    text = run(objdump, "-p", dll).decode()
    exports_time = re.search(r"^Time/Date stamp\s+(\w+)", text, re.M)
    expect("export table time stamp", exports_time and int(exports_time.group(1), 16), 0)


def resource(dll, wrestool, kind, name):
    return run(wrestool, "-x", "--raw", f"--type={kind}", f"--name={name}", dll)


def check_strings(dll, wrestool, source_dir):
    table = {}
    with open(f"{source_dir}/resources/string_table.inc", encoding="ascii") as inc:
        for line in inc:
            match = re.match(r'TQX_STRING\((\d+), "(.*)"\)\s*$', line)
            if match:
                table[int(match.group(1))] = match.group(2).encode().decode("unicode_escape")
    expect("string ids in the table", sorted(table), [1, 2, 4, 5, 6, 7, 8, 9, 10, 11])
    # Block 1 holds ids 0 to 15: for each, a length and that many UTF-16 units.
    block = resource(dll, wrestool, 6, 1)
    found, at = {}, 0
    for number in range(16):
        (length,) = struct.unpack_from("<H", block, at)
        at += 2
        if length:
            found[number] = block[at:at + 2 * length].decode("utf-16-le")
        at += 2 * length
    expect("string resources", found, table)


def check_bitmaps(dll, wrestool, source_dir):
    for number, name in BITMAPS.items():
        with open(f"{source_dir}/resources/{name}", "rb") as bmp:
            expect(f"bitmap {number} (the file without its file header)",
                   resource(dll, wrestool, 2, number), bmp.read()[14:])


def version_tree(data, at=0):
    """One node of a version block: (key, value, children); values of text
    nodes are decoded."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = data.index(b"\0\0", at + 6)
    while (key_end - at - 6) % 2:
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[at + 6:key_end].decode("utf-16-le")
    at = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[at:at + size]
    if kind == 1:
        value = value.decode("utf-16-le").rstrip("\0")
    at = (at + size + 3) & ~3
    children = []
    while at < end:
        child, at = version_tree(data, at)
        children.append(child)
        at = (at + 3) & ~3
    return (key, value, children), end


def check_version(dll, wrestool):
    (key, fixed, children), _ = version_tree(resource(dll, wrestool, 16, 1))
    expect("version block key", key, "VS_VERSION_INFO")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    expect("fixed version signature", hex(signature), hex(0xFEEF04BD))
    expect("file version", (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
           (1, 0, 0, 1))
    expect("product version", (product_ms, product_ls), (file_ms, file_ls))
    blocks = {child[0]: child for child in children}
    string_tables = blocks["StringFileInfo"][2]
    expect("string blocks", [table[0] for table in string_tables], ["040904b0"])
    values = {name: text for name, text, _ in string_tables[0][2]}
    expect("FileVersion text", values.get("FileVersion"), "1, 0, 0, 1")
    expect("ProductVersion text", values.get("ProductVersion"), "1, 0, 0, 1")
    translations = {name: value for name, value, _ in blocks["VarFileInfo"][2]}
    expect("translation", struct.unpack("<HH", translations["Translation"]), (0x0409, 1200))


def check_languages(dll, wrestool):
    listed = run(wrestool, "-l", dll).decode().splitlines()
    kinds = sorted((int(re.search(r"--type=(\d+)", line).group(1)),
                    int(re.search(r"--name=(\d+)", line).group(1))) for line in listed)
    expect("resources", kinds, [(2, 101), (2, 102), (6, 1), (16, 1)])
    languages = {int(re.search(r"--language=(\d+)", line).group(1)) for line in listed}
    expect("resource languages", languages, {US_ENGLISH})


def main():
    dll, source_dir, objdump, wrestool = sys.argv[1:5]
    checks = (lambda: check_tables(dll, objdump), lambda: check_reproducible(dll, objdump),
              lambda: check_languages(dll, wrestool),
              lambda: check_strings(dll, wrestool, source_dir),
              lambda: check_bitmaps(dll, wrestool, source_dir),
              lambda: check_version(dll, wrestool))
    for check in checks:
        try:
            check()
        except Exception as error:  # a missing or malformed part
            failures.append(f"unreadable: {error!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
