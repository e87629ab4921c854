#!/usr/bin/env python3
"""The download's optional signing, with a throwaway code-signing certificate made here by
openssl: every program in the zip carries an Authenticode signature that osslsigncode
verifies against that certificate, the sums inside and beside the zip are those of the
signed files, and a wrong password ends the step with a message instead of an unsigned
download.

    check_signing.py --build DIR --source DIR

The download's own step (packaging/windows/make_download.py) signs the programs of the
build in --build into a folder of the test's own; the build's download stays as it is.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

from download_checks import cache_value, check, finish

def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)


def make_certificate(folder, password):
    """A self-signed certificate for code signing, valid for two days, as PKCS#12."""
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    pkcs12 = os.path.join(folder, "signing.p12")
    for command in (
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
             "-out", cert, "-days", "2", "-subj", "/CN=VAROKeyUpdate throwaway test signer",
             "-addext", "keyUsage=critical,digitalSignature",
             "-addext", "extendedKeyUsage=codeSigning"],
            ["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pkcs12,
             "-passout", "pass:" + password]):
        result = run(command)
        if result.returncode != 0:
            print("FAILED: %s: %s" % (" ".join(command[:2]), result.stdout))
            sys.exit(1)
    return cert, pkcs12


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    for tool in ("openssl", "osslsigncode"):
        if not shutil.which(tool):
            print("SKIPPED: no %s (Debian: %s)" % (tool, tool))
            sys.exit(77)

    build = options.build
    programs = [os.path.join(build, "bin", name) for name in
                ("varokeyupdate-cli.exe", "VAROKeyUpdate.exe", "varokey-stick-host32.exe")]
    scratch = tempfile.mkdtemp(prefix="varokey-signing-")
    try:
        password = "throwaway-%d" % os.getpid()
        cert, pkcs12 = make_certificate(scratch, password)
        output = os.path.join(scratch, "out", "VAROKeyUpdate-signed-win32.zip")
        os.makedirs(os.path.dirname(output))
        # The signing time lies after the certificate's start, which is now.
        step = [sys.executable,
                os.path.join(options.source, "packaging", "windows", "make_download.py"),
                "--readme", os.path.join(options.source, "packaging", "windows",
                                         "README-Windows.txt"),
                "--license", os.path.join(options.source, "LICENSE"),
                "--strip", cache_value(build, "CMAKE_STRIP"),
                "--epoch", str(int(time.time()) + 60),
                "--stage", os.path.join(scratch, "stage", "VAROKeyUpdate-signed-win32"),
                "--output", output] + programs
        # Named by the environment, as for a build that is not told in its cache.
        env = dict(os.environ, VAROKEY_SIGN_PKCS12=pkcs12, VAROKEY_SIGN_PASSWORD="wrong")
        env.pop("VAROKEY_SIGN_TIMESTAMP_URL", None)
        refused = run(step, env=env)
        check(refused.returncode != 0 and "could not sign" in refused.stdout
              and "VAROKEY_SIGN_PASSWORD" in refused.stdout,
              "a wrong password did not end the step with its reason: %s" % refused.stdout)
        check(not os.path.exists(output), "a wrong password still made a download")

        env["VAROKEY_SIGN_PASSWORD"] = password
        signed = run(step, env=env)
        if signed.returncode != 0:
            print("FAILED: the signing step failed: %s" % signed.stdout)
            sys.exit(1)

        with zipfile.ZipFile(output) as archive:
            files = {n.split("/", 1)[1]: archive.read(n) for n in archive.namelist()
                     if not n.endswith("/")}
        sums = dict(reversed(line.split("  ", 1))
                    for line in files["SHA256SUMS.txt"].decode().splitlines())
        for name in sorted(n for n in files if n.endswith(".exe")):
            path = os.path.join(scratch, name)
            with open(path, "wb") as f:
                f.write(files[name])
            verified = run(["osslsigncode", "verify", "-CAfile", cert, "-in", path])
            check(verified.returncode == 0 and "Signature verification: ok" in verified.stdout
                  and "VAROKeyUpdate throwaway test signer" in verified.stdout,
                  "%s's signature does not verify: %s" % (name, verified.stdout[-1500:]))
            check(sums.get(name) == hashlib.sha256(files[name]).hexdigest(),
                  "SHA256SUMS.txt in the zip does not hold the signed %s's sum" % name)
            unsigned = run(["osslsigncode", "verify", "-CAfile", cert, "-in",
                            os.path.join(build, "bin", name)])
            check(unsigned.returncode != 0,
                  "the build's own %s verifies as signed: the test proves nothing" % name)
        beside = open(os.path.join(os.path.dirname(output), "SHA256SUMS.txt"), "rb").read()
        with open(output, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        check(beside.decode().split("  ")[0] == digest,
              "SHA256SUMS.txt beside the signed zip does not hold its sum")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    finish("every program signed and verified; the sums are the signed files'")


if __name__ == "__main__":
    main()
