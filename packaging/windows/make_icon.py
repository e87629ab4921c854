#!/usr/bin/env python3
"""Makes varokeyupdate.ico, the Windows programs' icon, from the program's picture
ui/resources/varokeyupdate.png (256 x 256): one icon entry holding the PNG as it is, which
Windows Vista and later read and scale for every size.

    packaging/windows/make_icon.py ui/resources/varokeyupdate.png packaging/windows/varokeyupdate.ico
"""

import struct
import sys


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        png = f.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("%s is not a PNG picture" % source)
    width, height = struct.unpack(">II", png[16:24])
    if (width, height) != (256, 256):
        sys.exit("%s is %dx%d; the icon entry takes 256x256" % (source, width, height))
    # ICONDIR, then one ICONDIRENTRY: 0 stands for 256 in the width and height bytes.
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 6 + 16)
    with open(target, "wb") as f:
        f.write(header + entry + png)


if __name__ == "__main__":
    main()
