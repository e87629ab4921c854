#!/usr/bin/env python3
"""Runs a Windows test program under Wine with a file-size limit, so that a write past it
stops short as on a full disk: file_size_limit.py BYTES WINE-RUN PROGRAM [ARG]...

SIGXFSZ is ignored, so a write past the limit fails with EFBIG instead of ending the
process. Wine's server must not inherit the limit (it writes the prefix's registry), so it
is started first by a run of the program without the limit, and outlives it by seconds."""

import os
import resource
import signal
import subprocess
import sys


def main():
    limit, wine_run, program, args = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
    subprocess.run([wine_run, program, "--gtest_list_tests"], stdout=subprocess.DEVNULL,
                   check=True)

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    env = dict(os.environ, VAROKEY_TEST_FILE_SIZE_LIMIT=str(limit))
    sys.exit(subprocess.run([wine_run, program] + args, env=env, preexec_fn=limited).returncode)


if __name__ == "__main__":
    main()
