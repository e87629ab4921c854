#!/usr/bin/env python3
"""One update by the 32-bit Windows program, run for real: under 32-bit Wine in the
emulated machine (tests/qemu/run-in-guest), whose kernel runs 32-bit code where this
machine's may not. COM5 there is QEMU's emulated FTDI converter, whose far end is the
virtual stick running here; a second emulated converter carries the stand-in DLL's
control calls to the virtual stick's socket (control_relay.py).

    guest_update.py --build DIR --sim PROGRAM --work DIR [--dll NAME]... [--port COM5|stick]
                    [-- ARG...]

--dll names a DLL of the build's standins folder to put beside the program (default
KORVADLL.DLL); the ARGs go to the program after "--port PORT --yes" (e.g. --backend d2xx).
Exits 77, naming the reason, when this machine cannot run the guest or 32-bit Wine.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_IN_GUEST = os.path.join(HERE, "..", "..", "qemu", "run-in-guest")
WINE32 = "/usr/lib/wine/wine"  # Debian's wine32 (i386): the 32-bit loader
STICK_SERIAL = "VKW32STICK"
CONTROL_SERIAL = "VKW32CTRL"
CONTROL_PORT = 47110


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(77)


def fail(message, *context):
    for text in context:
        print(text)
    print("FAILED: " + message)
    sys.exit(1)


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wait_for(path, process, what):
    deadline = time.monotonic() + 10
    while not os.path.exists(path):
        if process.poll() is not None or time.monotonic() > deadline:
            fail(what + " did not start")
        time.sleep(0.02)
    with open(path) as f:
        return f.read().strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the 32-bit Windows build tree")
    parser.add_argument("--sim", required=True, help="varokey-stick-sim of the Linux build")
    parser.add_argument("--work", required=True, help="a folder for this run (emptied)")
    parser.add_argument("--dll", action="append", help="a DLL of the standins folder")
    parser.add_argument("--port", default="COM5",
                        help="what --port names: COM5, or \"stick\" for the stick's "
                             "converter's USB serial number (--backend d2xx)")
    parser.add_argument("args", nargs="*", help="more arguments for the program")
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    program = os.path.join(build, "bin", "varokeyupdate-cli.exe")
    dlls = [os.path.join(build, "standins", name) for name in options.dll or ["KORVADLL.DLL"]]
    if not os.access(options.sim, os.X_OK):
        skip("no virtual stick at %s (build the default preset first)" % options.sim)
    if not os.path.exists(WINE32):
        skip("no 32-bit Wine at %s (dpkg --add-architecture i386; apt-get install wine32)"
             % WINE32)
    for path in [program] + dlls:
        if not os.path.exists(path):
            fail("%s was not built" % path)

    work = os.path.abspath(options.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    report_path = os.path.join(work, "report.json")
    socket_path = os.path.join(work, "stick.sock")
    processes = []
    try:
        stick = subprocess.Popen(
            [options.sim, "--stay-in-download-mode", "--socket", socket_path,
             "--path-file", os.path.join(work, "stick.pty"), "--report", report_path],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "stick.log"), "w"))
        processes.append(stick)
        stick_pty = wait_for(os.path.join(work, "stick.pty"), stick, "the virtual stick")
        relay = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "control_relay.py"), "host",
             os.path.join(work, "control.pty"), socket_path])
        processes.append(relay)
        control_pty = wait_for(os.path.join(work, "control.pty"), relay, "the control relay")

        started = time.monotonic()
        guest = subprocess.run(
            [RUN_IN_GUEST, "--results", work, "--timeout", "600",
             # The 32-bit Wine prefix lives on the guest's /tmp, a tmpfs of half its memory.
             "--memory", "3072",
             "--converter", "%s=%s" % (STICK_SERIAL, stick_pty),
             "--converter", "%s=%s" % (CONTROL_SERIAL, control_pty),
             "--env", "STICK_SERIAL=" + STICK_SERIAL,
             "--env", "CONTROL_SERIAL=" + CONTROL_SERIAL,
             "--env", "CONTROL_PORT=%d" % CONTROL_PORT,
             "--env", "PROGRAM_PORT=" + (STICK_SERIAL if options.port == "stick"
                                         else options.port),
             "--", "bash", os.path.join(HERE, "in_guest.sh"), program] + dlls +
            ["--"] + options.args)
        print("the guest's whole run: %.0f s" % (time.monotonic() - started))
        if guest.returncode == 77:
            sys.exit(77)  # run-in-guest named what this machine lacks
        out = read(os.path.join(work, "program.out"))
        err = read(os.path.join(work, "program.err"))
        context = ("program's stdout:\n" + out, "program's stderr:\n" + err,
                   "guest's relay:\n" + read(os.path.join(work, "relay.log")))
        if guest.returncode != 0:
            fail("the guest could not run the program (status %d)" % guest.returncode,
                 "wineboot:\n" + read(os.path.join(work, "wineboot.log"))[-2000:], *context)
        status = read(os.path.join(work, "program.status")).strip()
        if status != "0":
            fail("exit status %s, not 0" % status, *context)
        if "Datentransfer abgeschlossen" not in out:
            fail("no \"Datentransfer abgeschlossen\"", *context)
        # The update went through the backend asked for.
        backend = (options.args[options.args.index("--backend") + 1]
                   if "--backend" in options.args[:-1] else "com")
        if not any(line.startswith("Port: ") and "(" + backend in line
                   for line in out.splitlines()):
            fail("the update did not go through the %s backend" % backend, *context)
        # The identity came through the stand-in DLL, over the control relay.
        if "#4711000815" not in out:
            fail("the stick's serial number is not shown", *context)
        # Staying in download mode, the virtual stick writes its report at the reboot
        # command and goes back to the boot loader: that report is read while it runs (the
        # one it writes when it ends is the boot loader's fresh state).
        report = json.loads(read(report_path) or "{}")
        if not (report.get("header_verified") and report.get("booted")):
            fail("the virtual stick did not verify and boot the image: %s" % report, *context)
        if report.get("firmware") != " FW-0112":
            fail("the stick runs %r" % report.get("firmware"), *context)
        print(out)
        print("PASSED: the 32-bit program updated the stick under 32-bit Wine in the guest")
    finally:
        for process in processes:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()


if __name__ == "__main__":
    main()
