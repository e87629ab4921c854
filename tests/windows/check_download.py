#!/usr/bin/env python3
"""What a Windows user downloads, checked as the user gets it:

    check_download.py ZIP VERSION MACHINE ICON

The zip holds one folder with both programs and the stick library's 32-bit helper, the
read-me and the licence with Windows line ends, and SHA256SUMS.txt whose sums match every
other file. Each program is a PE file for MACHINE (i386 or x86-64) and carries the version
record VERSION (its fixed part, as Explorer's Details show it), the manifest that asks for
no administrator rights, and the program's icon ICON. The read-me is UTF-8 with a byte-order
mark (Notepad before Windows 10 takes a text without one for the ANSI code page), and in
each of its languages names the window, the helper and every exit status."""

import hashlib
import re
import struct
import sys
import zipfile

PROGRAMS = ("varokeyupdate-cli.exe", "VAROKeyUpdate.exe", "varokey-stick-host32.exe")
EXIT_STATUSES = ("0", "1", "2", "3", "130")
TEXTS = ("README-Windows.txt", "LICENSE.txt")
MACHINES = {"i386": 0x014C, "x86-64": 0x8664}
problems = []


def check(condition, message):
    if not condition:
        problems.append(message)


def icon_images(path):
    """The image data of each size in an .ico file."""
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for index in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * index + 8)
        images.append(data[offset:offset + size])
    return images


def check_program(name, data, version, machine, icons):
    check(data[:2] == b"MZ", "%s is not a Windows program" % name)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    check(data[pe:pe + 4] == b"PE\0\0", "%s has no PE header" % name)
    found = struct.unpack_from("<H", data, pe + 4)[0]
    check(found == MACHINES[machine], "%s is for machine 0x%04x, not %s" % (name, found, machine))

    # VS_FIXEDFILEINFO begins with its signature; file and product version follow.
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    check(at >= 0, "%s has no version record" % name)
    if at >= 0:
        parts = [int(p) for p in version.split(".")]
        expected = struct.pack("<IIII", parts[0] << 16 | parts[1], parts[2] << 16 | parts[3],
                               parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
        check(data[at + 8:at + 24] == expected, "%s's version record is not %s" % (name, version))
    for text in ("ProductName", "VAROKeyUpdate", "OriginalFilename", name, "FileVersion",
                 version):
        check(text.encode("utf-16-le") in data, "%s's version record lacks %r" % (name, text))

    check(b'requestedExecutionLevel level="asInvoker"' in data,
          "%s's manifest does not ask to run with the user's own rights" % name)
    check(b"<activeCodePage" in data and b">UTF-8</activeCodePage>" in data,
          "%s's manifest does not ask for UTF-8 as its code page" % name)
    check(all(image in data for image in icons), "%s does not carry the program's icon" % name)


def check_readme(data):
    check(data.startswith(b"\xef\xbb\xbf"), "README-Windows.txt has no UTF-8 byte-order mark")
    text = data.decode("utf-8-sig", errors="replace").replace("\r\n", "\n")
    check("für Windows" in text, "README-Windows.txt is not UTF-8")
    sections = text.split("\nENGLISH\n")
    check(len(sections) == 2 and "\nDEUTSCH\n" in sections[0],
          "README-Windows.txt has no German and English part")
    for language, section in zip(("German", "English"), sections):
        # The window first, before the terminal program.
        window, terminal = section.find("VAROKeyUpdate.exe"), section.find("varokeyupdate-cli")
        check(0 <= window < terminal, "the %s read-me does not begin with the window" % language)
        check("KORVADLL.DLL" in section and "varokey-stick-host32.exe" in section,
              "the %s read-me does not name KORVADLL.DLL and the helper" % language)
        listed = re.findall(r"^ *(\d+)  \S", section, re.M)
        check(list(EXIT_STATUSES) == listed,
              "the %s read-me lists the exit statuses %s, not %s" % (language, listed,
                                                                   list(EXIT_STATUSES)))


def main():
    zip_path, version, machine, icon = sys.argv[1:5]
    icons = icon_images(icon)
    with zipfile.ZipFile(zip_path) as archive:
        names = [n for n in archive.namelist() if not n.endswith("/")]
        folders = {n.split("/")[0] for n in names}
        check(len(folders) == 1, "the zip holds more than one folder: %s" % sorted(folders))
        folder = folders.pop() if folders else ""
        files = {n.split("/", 1)[1]: archive.read(n) for n in names if "/" in n}
    expected = set(PROGRAMS) | set(TEXTS) | {"SHA256SUMS.txt"}
    check(set(files) == expected, "the zip holds %s, not %s" % (sorted(files), sorted(expected)))
    check(folder.startswith("VAROKeyUpdate-" + version),
          "the zip's folder %r does not name version %s" % (folder, version))

    sums = {}
    for line in files.get("SHA256SUMS.txt", b"").decode().splitlines():
        digest, name = line.split("  ", 1)
        sums[name] = digest
    check(set(sums) == expected - {"SHA256SUMS.txt"},
          "SHA256SUMS.txt lists %s" % sorted(sums))
    for name, digest in sums.items():
        check(name in files and hashlib.sha256(files[name]).hexdigest() == digest,
              "the SHA-256 sum of %s does not match" % name)

    for name in TEXTS:
        text = files.get(name, b"")
        check(text and text.count(b"\n") == text.count(b"\r\n"),
              "%s does not have Windows line ends" % name)
    for name in PROGRAMS:
        if name in files:
            check_program(name, files[name], version, machine, icons)
    check_readme(files.get("README-Windows.txt", b""))

    for problem in problems:
        print("FAILED: " + problem)
    if problems:
        sys.exit(1)
    print("PASSED: %s (%d files)" % (zip_path, len(files)))


if __name__ == "__main__":
    main()
