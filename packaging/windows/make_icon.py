#!/usr/bin/env python3
"""Makes varokeyupdate.ico, the Windows programs' icon, from the program's pictures that
ui/resources/draw_pictures.cpp draws: varokeyupdate.png (256 x 256) and
varokeyupdate-48.png, -32.png and -16.png beside it, each drawn at its own size.

    packaging/windows/make_icon.py ui/resources/varokeyupdate.png packaging/windows/varokeyupdate.ico

Each entry holds its PNG as it is, which Windows reads from Vista on (the programs run on 7
and later): the title bar, the task bar and Explorer's lists take the size drawn for them
instead of the large picture scaled down.
"""

import os
import struct
import sys

SIZES = (16, 32, 48, 256)


def main():
    source, target = sys.argv[1], sys.argv[2]
    stem, extension = os.path.splitext(source)
    images = []
    for size in SIZES:
        path = source if size == 256 else "%s-%d%s" % (stem, size, extension)
        with open(path, "rb") as f:
            png = f.read()
        if png[:8] != b"\x89PNG\r\n\x1a\n":
            sys.exit("%s is not a PNG picture" % path)
        width, height = struct.unpack(">II", png[16:24])
        if (width, height) != (size, size):
            sys.exit("%s is %dx%d, not %dx%d" % (path, width, height, size, size))
        images.append((size, png))

    # ICONDIR, one ICONDIRENTRY per image (0 stands for 256 in the width and height bytes),
    # then the images.
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, png in images:
        side = size % 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    out += b"".join(png for _, png in images)
    with open(target, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
