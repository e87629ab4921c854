#!/usr/bin/env python3
"""The 32-bit Windows program's updates, run for real: under 32-bit Wine in the emulated
machine (tests/qemu/run-in-guest), whose kernel runs 32-bit code where this machine's may
not. COM5 there is QEMU's emulated FTDI converter, whose far end is the virtual stick
running here; a second emulated converter carries the stand-in DLL's control calls to the
virtual stick's socket (control_relay.py). One boot makes the 32-bit Wine prefix once (most
of the time under QEMU's translation) and runs every update of UPDATES in it, one after
another against the same virtual stick, which goes back to its boot loader after each.

    guest_update.py --build DIR --sim PROGRAM --work DIR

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

# NAME, what --port names (COM5, or "stick": the stick's converter's USB serial number, as
# the stand-in FTD2XX.DLL gives it), the stand-in DLLs put beside the program, and the
# program's other arguments.
UPDATES = [
    # Through the COM port, the stand-in KORVADLL.DLL loaded by the 32-bit helper.
    ("com", "COM5", ["KORVADLL.DLL"], []),
    # FTDI's functions called with the Windows convention by the 32-bit program: through
    # the stand-in FTD2XX.DLL, which drives COM5 (a wrong convention breaks the 32-bit
    # stack).
    ("d2xx", "stick", ["KORVADLL.DLL", "FTD2XX.DLL"], ["--backend", "d2xx"]),
]


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(77)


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
            print("FAILED: " + what + " did not start")
            sys.exit(1)
        time.sleep(0.02)
    with open(path) as f:
        return f.read().strip()


def problems_of(work, name, args, report):
    """What is wrong with one update's outcome, with what it printed; nothing when right."""
    out = read(os.path.join(work, name + ".out"))
    err = read(os.path.join(work, name + ".err"))
    status = read(os.path.join(work, name + ".status")).strip()
    loaders = read(os.path.join(work, name + ".loaded-by")).split()
    problems = []
    if status != "0":
        problems.append("exit status %s, not 0" % (status or "missing"))
    if "Datentransfer abgeschlossen" not in out:
        problems.append("no \"Datentransfer abgeschlossen\"")
    # The update went through the backend asked for.
    backend = args[args.index("--backend") + 1] if "--backend" in args[:-1] else "com"
    if not any(line.startswith("Port: ") and "(" + backend in line for line in out.splitlines()):
        problems.append("the update did not go through the %s backend" % backend)
    # The identity came through the stand-in DLL, over the control relay, loaded in the
    # stick library's 32-bit helper and nowhere else.
    if "#4711000815" not in out:
        problems.append("the stick's serial number is not shown")
    if not loaders or not all(l.lower().endswith("\\varokey-stick-host32.exe") for l in loaders):
        problems.append("KORVADLL.DLL was not loaded by the 32-bit helper alone: %s" % loaders)
    # Staying in download mode, the virtual stick writes its report at the reboot command
    # and goes back to the boot loader: that report is taken after each update.
    if not (report.get("header_verified") and report.get("booted")):
        problems.append("the virtual stick did not verify and boot the image: %s" % report)
    elif report.get("firmware") != " FW-0112":
        problems.append("the stick runs %r" % report.get("firmware"))
    if problems:
        problems += ["program's stdout:\n" + out, "program's stderr:\n" + err]
    return problems, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the 32-bit Windows build tree")
    parser.add_argument("--sim", required=True, help="varokey-stick-sim of the Linux build")
    parser.add_argument("--work", required=True, help="a folder for this run (emptied)")
    options = parser.parse_args()

    build = os.path.abspath(options.build)
    program = os.path.join(build, "bin", "varokeyupdate-cli.exe")
    helper = os.path.join(build, "bin", "varokey-stick-host32.exe")
    if not os.access(options.sim, os.X_OK):
        skip("no virtual stick at %s (build the default preset first)" % options.sim)
    if not os.path.exists(WINE32):
        skip("no 32-bit Wine at %s (dpkg --add-architecture i386; apt-get install wine32)"
             % WINE32)
    dlls = {name for _, _, names, _ in UPDATES for name in names}
    for path in [program, helper] + [os.path.join(build, "standins", d) for d in dlls]:
        if not os.path.exists(path):
            print("FAILED: %s was not built" % path)
            sys.exit(1)

    work = os.path.abspath(options.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    report_path = os.path.join(work, "report.json")
    socket_path = os.path.join(work, "stick.sock")
    with open(os.path.join(work, "updates"), "w") as f:
        for name, port, names, args in UPDATES:
            f.write(" ".join([name, STICK_SERIAL if port == "stick" else port,
                              ",".join(os.path.join(build, "standins", d) for d in names)]
                             + args) + "\n")
    processes = []
    problems = []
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
        guest = subprocess.Popen(
            [RUN_IN_GUEST, "--results", work, "--timeout", "900",
             # The 32-bit Wine prefix lives on the guest's /tmp, a tmpfs of half its memory.
             "--memory", "3072",
             "--converter", "%s=%s" % (STICK_SERIAL, stick_pty),
             "--converter", "%s=%s" % (CONTROL_SERIAL, control_pty),
             "--env", "STICK_SERIAL=" + STICK_SERIAL,
             "--env", "CONTROL_SERIAL=" + CONTROL_SERIAL,
             "--env", "CONTROL_PORT=%d" % CONTROL_PORT,
             "--", "bash", os.path.join(HERE, "in_guest.sh"), program, helper])
        processes.append(guest)
        # Each update's report is taken before the guest goes on to the next one.
        reports = {}
        for name, _, _, _ in UPDATES:
            done = os.path.join(work, name + ".done")
            while not os.path.exists(done) and guest.poll() is None:
                time.sleep(0.2)
            if not os.path.exists(done):
                break
            reports[name] = json.loads(read(report_path) or "{}")
            if os.path.exists(report_path):
                os.unlink(report_path)
            open(os.path.join(work, name + ".next"), "w").close()
            print("%s: done after %.0f s of the guest's run" % (name, time.monotonic() - started))
        status = guest.wait()
        print("the guest's whole run: %.0f s" % (time.monotonic() - started))
        if status == 77:
            sys.exit(77)  # run-in-guest named what this machine lacks
        if status != 0:
            problems.append("the guest could not run the programs (status %d)" % status)
            problems.append("wineboot:\n" + read(os.path.join(work, "wineboot.log"))[-2000:])
        for name, _, _, args in UPDATES:
            if name not in reports:
                problems.append("%s: the guest did not get to this update" % name)
                continue
            found, out = problems_of(work, name, args, reports[name])
            problems += ["%s: %s" % (name, p) for p in found]
            if not found:
                print(out)
        if problems:
            problems.append("guest's relay:\n" + read(os.path.join(work, "relay.log")))
            for problem in problems:
                print(problem)
            print("FAILED: the 32-bit program's updates in the guest")
            sys.exit(1)
        print("PASSED: the 32-bit program updated the stick under 32-bit Wine in the guest, "
              "%s, the stick library in its 32-bit helper" % ", ".join(n for n, *_ in UPDATES))
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()


if __name__ == "__main__":
    main()
