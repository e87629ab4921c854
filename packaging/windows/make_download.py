#!/usr/bin/env python3
"""Makes the Windows download: one folder with the programs (without their symbols), the
read-me and the licence (with Windows line ends, the read-me in UTF-8 with a byte-order mark,
so that Notepad of every Windows shows its umlauts) and SHA256SUMS.txt, packed as a zip, and
a second SHA256SUMS.txt beside the zip with the zip's own sum.

    make_download.py --readme README-Windows.txt --license LICENSE --strip STRIP
                     --epoch SECONDS --stage FOLDER --output X.zip
                     [--sign-pkcs12 FILE] [--sign-timestamp-url URL] PROGRAM.exe...

The same inputs give the same bytes, whoever builds them, where and when: the programs are
stripped with SOURCE_DATE_EPOCH as their time stamp, and the zip holds its entries in a fixed
order, each with the time of --epoch and without the builder's owner or permissions.

With --sign-pkcs12 (or VAROKEY_SIGN_PKCS12 in the environment) each program is signed with
Authenticode by osslsigncode before the sums are taken; the certificate's password comes
from VAROKEY_SIGN_PASSWORD and reaches osslsigncode through a pipe, never on a
command line. The signing time is --epoch, unless a time-stamp server is named.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time
import zipfile

SUMS = "SHA256SUMS.txt"


def fail(message):
    sys.exit("make_download: " + message)


def windows_text(path, bom):
    with open(path, "rb") as f:
        text = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return (b"\xef\xbb\xbf" if bom else b"") + text


def strip(tool, path, epoch):
    if not tool:
        return
    # strip writes the PE header anew, with the time stamp SOURCE_DATE_EPOCH gives (else
    # the time of the strip).
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    result = subprocess.run([tool, "--strip-unneeded", path], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        fail("%s failed on %s: %s" % (tool, os.path.basename(path), result.stdout.strip()))


def sign(path, pkcs12, timestamp_url, epoch):
    tool = shutil.which("osslsigncode")
    if not tool:
        fail("signing was asked for (%s), but osslsigncode is not installed "
             "(Debian: osslsigncode)" % pkcs12)
    signed = path + ".signed"
    # The password reaches osslsigncode through a pipe it reads as a file: Debian 12's
    # osslsigncode (2.5) takes a password only as an argument, which every user of the
    # machine can read, or from a file, and takes no "-" for its standard input.
    reader, writer = os.pipe()
    command = [tool, "sign", "-pkcs12", pkcs12, "-readpass", "/dev/fd/%d" % reader,
               "-h", "sha256", "-n", "VAROKeyUpdate"]
    if timestamp_url:
        command += ["-ts", timestamp_url]
    else:
        command += ["-time", str(epoch)]
    command += ["-in", path, "-out", signed]
    password = os.environ.get("VAROKEY_SIGN_PASSWORD", "")
    with os.fdopen(writer, "w") as pipe:
        pipe.write(password)  # a password is far smaller than a pipe's buffer
    try:
        result = subprocess.run(command, pass_fds=(reader,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    finally:
        os.close(reader)
    if result.returncode != 0 or not os.path.exists(signed):
        if os.path.exists(signed):
            os.remove(signed)
        fail("could not sign %s with %s (is VAROKEY_SIGN_PASSWORD the certificate's "
             "password?): %s" % (os.path.basename(path), pkcs12, result.stdout.strip()))
    os.replace(signed, path)


def zip_time(epoch):
    # A zip entry holds a local date and time from 1980 on, without a time zone: the UTC
    # time of the epoch, the same wherever the zip is made.
    return time.gmtime(max(epoch, 315532800))[:6]


def write_zip(output, folder, files, epoch):
    """`files`: (name, bytes) in the order they are written."""
    stamp = zip_time(epoch)
    partial = output + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        entry = zipfile.ZipInfo(folder + "/", stamp)
        entry.create_system = 0
        entry.external_attr = 0x10  # MS-DOS directory attribute
        archive.writestr(entry, b"")
        for name, data in files:
            entry = zipfile.ZipInfo(folder + "/" + name, stamp)
            entry.create_system = 0
            entry.external_attr = 0
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data, compresslevel=9)
    os.replace(partial, output)


def sums_text(entries):
    # In the form sha256sum -c, certutil and PowerShell's Get-FileHash users compare with.
    return "".join("%s  %s\r\n" % (hashlib.sha256(data).hexdigest(), name)
                   for name, data in entries).encode("ascii")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--license", required=True)
    parser.add_argument("--strip", default="")
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--stage", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--sign-pkcs12", default="")
    parser.add_argument("--sign-timestamp-url", default="")
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()
    pkcs12 = options.sign_pkcs12 or os.environ.get("VAROKEY_SIGN_PKCS12", "")
    timestamp_url = options.sign_timestamp_url or os.environ.get("VAROKEY_SIGN_TIMESTAMP_URL", "")
    if pkcs12 and not os.path.isfile(pkcs12):
        fail("the signing certificate %s is not there" % pkcs12)

    shutil.rmtree(options.stage, ignore_errors=True)
    os.makedirs(options.stage)
    folder = os.path.basename(options.stage.rstrip("/"))

    files = {}
    for program in options.programs:
        name = os.path.basename(program)
        staged = os.path.join(options.stage, name)
        shutil.copyfile(program, staged)
        strip(options.strip, staged, options.epoch)
        if pkcs12:
            sign(staged, pkcs12, timestamp_url, options.epoch)
        with open(staged, "rb") as f:
            files[name] = f.read()
    files["README-Windows.txt"] = windows_text(options.readme, bom=True)
    files["LICENSE.txt"] = windows_text(options.license, bom=False)
    ordered = sorted(files.items(), key=lambda item: item[0].lower())
    files_and_sums = ordered + [(SUMS, sums_text(ordered))]
    for name, data in files_and_sums:
        with open(os.path.join(options.stage, name), "wb") as f:
            f.write(data)

    write_zip(options.output, folder, files_and_sums, options.epoch)
    with open(options.output, "rb") as f:
        download = f.read()
    beside = os.path.join(os.path.dirname(os.path.abspath(options.output)), SUMS)
    with open(beside, "wb") as f:
        f.write(sums_text([(os.path.basename(options.output), download)]))


if __name__ == "__main__":
    main()
