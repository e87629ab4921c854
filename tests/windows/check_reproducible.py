#!/usr/bin/env python3
"""Anyone can check the download by building it again: a second build of the same sources,
copied to another folder (another path, another umask, a fresh build tree, as a second
clone on another machine would be), makes the same zip, the same SHA256SUMS.txt beside it
and the same programs as the first.

    check_reproducible.py --source DIR --build DIR --cmake CMAKE --preset NAME

--build is the first build (its zip is already made). Its time (VAROKEY_SOURCE_DATE_EPOCH
in its cache) must be the commit's when it came from git, and is what every entry of the
zip and every program's PE time stamp carries; the second build is given it as
SOURCE_DATE_EPOCH, since a copy of a tree with uncommitted changes is no clone. The second
build makes only the download, without the tests.
"""

import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

from download_checks import cache_value, check, finish

def source_files(source):
    """The files of the tree as a clone would have them: git's, with uncommitted changes
    and new files not ignored; without git, all but the build trees."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    if listed.returncode == 0:
        names = [n for n in listed.stdout.decode().split("\0") if n]
        return [n for n in names if os.path.isfile(os.path.join(source, n))]
    found = []
    for folder, subfolders, files in os.walk(source):
        subfolders[:] = [d for d in subfolders
                         if d != ".git" and not (folder == source and d.startswith("build"))]
        found += [os.path.relpath(os.path.join(folder, f), source) for f in files]
    return found


def pe_time_stamp(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 8)[0]


def download_files(build):
    """The zip, the sums beside it, the programs in it and the programs as built (before
    the download's strip), by name."""
    zips = glob.glob(os.path.join(build, "VAROKeyUpdate-*-win32.zip"))
    files = {os.path.basename(z): z for z in zips}
    files["SHA256SUMS.txt"] = os.path.join(build, "SHA256SUMS.txt")
    for stage in glob.glob(os.path.join(build, "packaging", "windows", "VAROKeyUpdate-*-win32")):
        for program in glob.glob(os.path.join(stage, "*.exe")):
            name = os.path.basename(program)
            files["stage/" + name] = program
            files["bin/" + name] = os.path.join(build, "bin", name)
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--preset", required=True)
    options = parser.parse_args()

    # A signature with a time stamp from a server differs at each signing; one without is
    # made again alike with the same certificate, which the second build is given.
    signing = cache_value(options.build, "VAROKEY_SIGN_PKCS12")
    if cache_value(options.build, "VAROKEY_SIGN_TIMESTAMP_URL"):
        print("SKIPPED: the download is signed with a server's time stamp, which no second "
              "signing repeats")
        sys.exit(77)
    epoch = cache_value(options.build, "VAROKEY_SOURCE_DATE_EPOCH")
    origin = cache_value(options.build, "VAROKEY_SOURCE_DATE_FROM")
    if not epoch:
        print("FAILED: %s has no VAROKEY_SOURCE_DATE_EPOCH in its cache" % options.build)
        sys.exit(1)
    if origin == "the commit's time":
        commit = subprocess.run(["git", "-C", options.source, "log", "-1", "--format=%ct"],
                                stdout=subprocess.PIPE, text=True).stdout.strip()
        check(commit == epoch, "the download's time %s is not the commit's, %s" % (epoch, commit))

    first = download_files(options.build)
    zips = [name for name in first if name.endswith(".zip")]
    if len(zips) != 1:
        print("FAILED: %s holds no download (%s)" % (options.build, sorted(first)))
        sys.exit(1)
    # The time every part of the download carries (a zip holds even seconds only).
    stamp = time.gmtime(int(epoch) & ~1)[:6]
    with zipfile.ZipFile(first[zips[0]]) as archive:
        for entry in archive.infolist():
            check(entry.date_time == stamp, "%s in the zip has the time %s, not %s"
                  % (entry.filename, entry.date_time, stamp))
            if entry.filename.endswith(".exe"):
                found = pe_time_stamp(archive.read(entry))
                check(found == int(epoch), "%s has the PE time stamp %d, not %s"
                      % (entry.filename, found, epoch))

    scratch = tempfile.mkdtemp(prefix="varokey-again-")
    try:
        copy = os.path.join(scratch, "another", "clone")
        for name in source_files(options.source):
            target = os.path.join(copy, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy(os.path.join(options.source, name), target)
        env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
        log = os.path.join(scratch, "build.log")
        started = time.monotonic()
        with open(log, "w") as out:
            def builder():
                os.umask(0o002)  # the first build's is most likely 022
            steps = [[options.cmake, "--preset", options.preset, "-DVAROKEY_BUILD_TESTS=OFF",
                      "-DVAROKEY_SIGN_PKCS12=" + signing],
                     [options.cmake, "--build", "--preset", options.preset,
                      "--target", "varokey_windows_download", "-j", "4"]]
            for step in steps:
                if subprocess.run(step, cwd=copy, env=env, stdout=out, stderr=subprocess.STDOUT,
                                  preexec_fn=builder).returncode != 0:
                    print(open(log).read()[-3000:])
                    print("FAILED: the second build failed: %s" % " ".join(step))
                    sys.exit(1)
        seconds = time.monotonic() - started
        build = os.path.join(copy, "build", options.preset)
        second = download_files(build)
        check(sorted(first) == sorted(second),
              "the builds made different files: %s and %s" % (sorted(first), sorted(second)))
        for name in sorted(set(first) & set(second)):
            a, b = open(first[name], "rb").read(), open(second[name], "rb").read()
            if a != b:
                at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]),
                          min(len(a), len(b)))
                check(False, "%s differs between the two builds (%d and %d bytes, first at "
                      "byte 0x%x)" % (name, len(a), len(b), at))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    finish("the second build (%.0f s) made the same %s" % (seconds, ", ".join(sorted(first))))


if __name__ == "__main__":
    main()
