#!/usr/bin/env python3
"""What a Windows user downloads, checked as the user gets it:

    check_download.py ZIP VERSION MACHINE ICON

The zip holds one folder with both programs and the stick library's 32-bit helper, the
read-me and the licence with Windows line ends, and SHA256SUMS.txt whose sums match every
other file; SHA256SUMS.txt beside the zip holds the zip's own sum. Each program is a PE file
for MACHINE (i386 or x86-64) whose resources, read from its resource directory, are all
German (0x0407): the version record VERSION (its fixed part, as Explorer's Details show
it, and its texts: what the program is, the licence's copyright holder), the manifest that
asks for no administrator rights, and the program's icon ICON in 16, 32, 48 and 256 pixels.
The read-me is UTF-8 with a byte-order mark (Notepad before Windows 10 takes a text without
one for the ANSI code page), and in each of its languages names the window, the helper and
every exit status, and says how to check the sums and what an unknown publisher means."""

import hashlib
import os
import re
import struct
import sys
import zipfile

import pe_resources
from download_checks import check, finish

# What each program is, as Explorer's Details and the Task Manager show it: the window keeps
# the original program's description, and no two programs share one.
DESCRIPTIONS = {
    "VAROKeyUpdate.exe": "Varo Key FirmwareUpdate",
    "varokeyupdate-cli.exe": "Varo Key FirmwareUpdate (Terminalprogramm)",
    "varokey-stick-host32.exe": "Hilfsprogramm der Stick-Bibliothek (VAROKeyUpdate)",
}
PROGRAMS = tuple(DESCRIPTIONS)
# The terminal program's exit statuses, as frontend/front_end_options.h gives them.
EXIT_STATUSES = ("0", "1", "2", "3", "4", "130")
TEXTS = ("README-Windows.txt", "LICENSE.txt")
MACHINES = {"i386": 0x014C, "x86-64": 0x8664}
GERMAN = 0x0407
ICON_SIZES = {(16, 16), (32, 32), (48, 48), (256, 256)}
def icon_images(path):
    """The image data of each size in an .ico file, by size."""
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    images = {}
    for index in range(count):
        width, height = data[6 + 16 * index], data[6 + 16 * index + 1]
        size, offset = struct.unpack_from("<II", data, 6 + 16 * index + 8)
        images[(width or 256, height or 256)] = data[offset:offset + size]
    return images


def check_program(name, data, version, machine, icons, copyright_line):
    check(data[:2] == b"MZ", "%s is not a Windows program" % name)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    check(data[pe:pe + 4] == b"PE\0\0", "%s has no PE header" % name)
    found = struct.unpack_from("<H", data, pe + 4)[0]
    check(found == MACHINES[machine], "%s is for machine 0x%04x, not %s" % (name, found, machine))

    found = pe_resources.resources(data)
    other = [r for r in found if r.language != GERMAN]
    check(found and not other, "%s has resources that are not German: %s" % (name, other))
    by_kind = {}
    for resource in found:
        by_kind.setdefault(resource.kind, []).append(resource)

    # VS_FIXEDFILEINFO begins with its signature; file and product version follow.
    versions = by_kind.get(pe_resources.RT_VERSION, [])
    check(len(versions) == 1, "%s has %d version records" % (name, len(versions)))
    record = versions[0].data if versions else b""
    at = record.find(struct.pack("<I", 0xFEEF04BD))
    check(at >= 0, "%s has no version record" % name)
    if at >= 0:
        parts = [int(p) for p in version.split(".")]
        expected = struct.pack("<IIII", parts[0] << 16 | parts[1], parts[2] << 16 | parts[3],
                               parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
        check(record[at + 8:at + 24] == expected,
              "%s's version record is not %s" % (name, version))
        texts, translations = pe_resources.version_texts(record)
        check(list(texts) == ["040704E4"] and translations == [(GERMAN, 1252)],
              "%s's version record is not German in code page 1252: %s, %s"
              % (name, list(texts), translations))
        holder = copyright_line.split(" ", 3)[3] if copyright_line.count(" ") >= 3 else None
        wanted = {"ProductName": "VAROKeyUpdate", "OriginalFilename": name,
                  "FileVersion": version, "ProductVersion": version,
                  "FileDescription": DESCRIPTIONS[name], "LegalCopyright": copyright_line,
                  "CompanyName": holder}
        strings = texts.get("040704E4", {})
        for key, value in wanted.items():
            check(strings.get(key) == value, "%s's version record has %s %r, not %r"
                  % (name, key, strings.get(key), value))

    manifests = by_kind.get(pe_resources.RT_MANIFEST, [])
    manifest = manifests[0].data if manifests else b""
    check(b'requestedExecutionLevel level="asInvoker"' in manifest,
          "%s's manifest does not ask to run with the user's own rights" % name)
    check(b"<activeCodePage" in manifest and b">UTF-8</activeCodePage>" in manifest,
          "%s's manifest does not ask for UTF-8 as its code page" % name)

    groups = by_kind.get(pe_resources.RT_GROUP_ICON, [])
    check(len(groups) == 1, "%s has %d icons" % (name, len(groups)))
    if groups:
        images = {r.name: r.data for r in by_kind.get(pe_resources.RT_ICON, [])}
        sizes = pe_resources.icon_sizes(groups[0].data, images)
        check(set(sizes) == ICON_SIZES, "%s's icon has the sizes %s, not %s"
              % (name, sorted(sizes), sorted(ICON_SIZES)))
        for size, image in sizes.items():
            check(image is not None and image == icons.get(size),
                  "%s's icon of %dx%d is not the program's" % ((name,) + size))


# What Windows shows a user of a program it does not know, in each language's words.
SMARTSCREEN = {"German": ("Unbekannter Herausgeber", "Trotzdem ausführen"),
               "English": ("Unknown publisher", "Run anyway")}


def check_readme(data, zip_name):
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
        # How to check the download, with the name it has; the words as a reader reads
        # them, whatever line they break across.
        words = " ".join(section.split())
        for command in ("certutil -hashfile %s SHA256" % zip_name, "Get-FileHash %s" % zip_name):
            check(command in words, "the %s read-me does not say %r" % (language, command))
        check(all(said in words for said in SMARTSCREEN[language]),
              "the %s read-me does not say what SmartScreen's %s means"
              % (language, SMARTSCREEN[language]))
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

    # The sum a user compares the download with, published beside it.
    beside = os.path.join(os.path.dirname(os.path.abspath(zip_path)), "SHA256SUMS.txt")
    with open(zip_path, "rb") as f:
        zip_sum = hashlib.sha256(f.read()).hexdigest()
    published = open(beside, "rb").read() if os.path.exists(beside) else b""
    check(published == ("%s  %s\r\n" % (zip_sum, os.path.basename(zip_path))).encode(),
          "SHA256SUMS.txt beside the zip does not hold the zip's sum: %r" % published)

    for name in TEXTS:
        text = files.get(name, b"")
        check(text and text.count(b"\n") == text.count(b"\r\n"),
              "%s does not have Windows line ends" % name)
    copyright_line = next((line for line in files.get("LICENSE.txt", b"").decode().splitlines()
                           if line.startswith("Copyright ")), "")
    for name in PROGRAMS:
        if name in files:
            check_program(name, files[name], version, machine, icons, copyright_line)
    check_readme(files.get("README-Windows.txt", b""), os.path.basename(zip_path))

    finish("%s (%d files)" % (zip_path, len(files)))


if __name__ == "__main__":
    main()
