#!/usr/bin/env python3
"""VAROKeyUpdate.exe under wine64 with a KORVADLL.DLL that hangs, crashes or throws (the
stand-in of sim/windows/korvadll_faults.cpp beside the program, told by
VAROKEY_STANDIN_FAULT what to do), read back and driven by window_probe.exe as in
wine_window_test.py.

    wine_window_library_test.py --build DIR --sim PROGRAM --com N CASE

CASE:
  hang         getSerialNumber never returns: the main window comes up while the call
               waits, answers Windows, shows the wait cursor and says that it waits for the
               stick library; a click on "Update" does nothing, and closing it ends the
               program and the DLL's helper, with no run started
  hang-ende, hang-escape, hang-alt-f4
               the same, ended by a click on "Ende", by Escape, by Alt+F4 (as the mouse and
               the keyboard send them)
  hang-switch  initSwDownLoad never returns after "Update": the same, ended by Escape, the
               stick untouched
  faults       getSerialNumber crashes or throws: the no-stick box names it, and after
               Abbrechen the window is there as without a stick
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_cli_test import (ControlBridge, VirtualStick, Wine, expect, fail,  # noqa: E402
                           own_processes)
from wine_window_test import CONDITIONS, Desktop, controls, cursor_over  # noqa: E402

NO_STICK = "Fehler: kein VaroStick am System angeschlossen!"
WAITING = "Waiting for the stick library\u2026"
# How each case ends the window while the call hangs.
ENDINGS = {"hang": ["close"], "hang-ende": ["send-click:109"], "hang-escape": ["send:escape:down",
           "send:escape:up"], "hang-alt-f4": ["send:alt:down", "send:f4:down", "send:f4:up",
           "send:alt:up"], "hang-switch": ["send:escape:down", "send:escape:up"]}


# In the environment of every program this test starts, so that its helpers are told
# from those of tests running beside it.
MARKER = "VAROKEY_TEST_RUN=window-library-%d" % os.getpid()


def helpers():
    """The stick library's helpers this test's programs started."""
    return [p for p in own_processes(MARKER) if "varokey-stick-host" in p[1]]


def ended(seconds):
    """Whether VAROKeyUpdate.exe and the helpers it started are gone within `seconds` (the
    test's own: programs of other tests may run beside it)."""
    deadline = time.monotonic() + seconds
    while any("VAROKeyUpdate.exe" in p[1] or "varokey-stick-host" in p[1]
              for p in own_processes(MARKER)):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--com", type=int, required=True)
    parser.add_argument("case")
    options = parser.parse_args()

    if not os.access(options.sim, os.X_OK):
        print("SKIPPED: no virtual stick at %s (build the default preset first)" % options.sim)
        sys.exit(77)
    if not shutil.which("Xvfb"):
        print("SKIPPED: no Xvfb (Debian: xvfb)")
        sys.exit(77)
    wine = Wine(options.build)
    folder = tempfile.mkdtemp(prefix="varokey-window-library-")
    stick = desktop = link = None
    case = options.case
    try:
        stick = VirtualStick(options.sim, folder, [])
        bridge = ControlBridge(stick.socket_path)
        link = wine.map_com(options.com, stick.pty)
        # The program in a folder of its own with its helper and the misbehaving stand-in
        # beside it, where a user puts the maker's DLL.
        program_folder = os.path.join(folder, "program")
        os.mkdir(program_folder)
        program = shutil.copy(os.path.join(wine.bin, "VAROKeyUpdate.exe"), program_folder)
        shutil.copy(os.path.join(wine.bin, "varokey-stick-host64.exe"), program_folder)
        shutil.copy(os.path.join(options.build, "standins", "faults", "KORVADLL.DLL"),
                    program_folder)
        desktop = Desktop(wine, folder)
        env = {"VAROKEY_STANDIN_CONTROL": "127.0.0.1:%d" % bridge.port,
               "LOCALAPPDATA": wine.windows_path(folder), MARKER.split("=")[0]: MARKER.split("=")[1]}
        args = ["--port", "COM%d" % options.com]

        if case in ENDINGS:
            call = "initSwDownLoad" if case == "hang-switch" else "getSerialNumber"
            desktop.start(program, args, dict(env, VAROKEY_STANDIN_FAULT=call + ":hang"))
            desktop.probe(CONDITIONS)
            if case == "hang-switch":
                desktop.probe("wait-ready", "click:108", "sleep:1500")
            # The window is on the screen and answers while the call waits: the probe reads
            # its controls back through messages the window's thread has to answer.
            before = time.monotonic()
            lines = desktop.probe("wait-main", "sleep:1500", "dump-main", "send-click:108",
                                  "sleep:300")
            print("the window answered while %s hung (%.1f s)" % (call, time.monotonic() - before))
            shown = controls(lines[1])
            if case != "hang-switch":
                expect(shown[103]["text"] == " ---", "serial %r" % shown[103]["text"])
            expect(shown[112]["text"] == WAITING, "the status line reads %r" % shown[112]["text"])
            cursor = cursor_over(desktop, 112)
            expect(cursor == "other", "the cursor while %s hangs: %s" % (call, cursor))
            expect(helpers(), "no helper runs the hanging call")
            desktop.probe(*ENDINGS[case])
            expect(ended(10), "the program or its helper did not end (%s)" % " ".join(ENDINGS[case]))
            report = stick.report()
            expect(not report["download_mode"] and report["packets"] == 0,
                   "the stick was switched or written: %s" % report)
        elif case == "faults":
            for fault, named in (("access-violation",
                                  "crashed (exception 0xC0000005, an access violation) in "
                                  "getSerialNumber"),
                                 ("throw", "threw an exception in getSerialNumber")):
                desktop.start(program, args,
                              dict(env, VAROKEY_STANDIN_FAULT="getSerialNumber:" + fault))
                box = desktop.probe(CONDITIONS, "box:Softwareupdate::cancel")[1]
                expect(box["text"].startswith(NO_STICK) and named in box["text"],
                       "%s: the no-stick box does not name it: %r" % (fault, box["text"]))
                shown = controls(desktop.probe("wait-main", "dump-main")[1])
                expect(shown[103]["text"] == " ---" and shown[107]["text"] == " FW-0112"
                       and shown[112]["text"] == "---",
                       "%s: the window is not as without a stick" % fault)
                cursor = cursor_over(desktop, 112)
                expect(cursor == "arrow", "%s: the cursor after the call: %s" % (fault, cursor))
                desktop.probe("close")
                expect(ended(10), "%s: the program or its helper did not end" % fault)
        else:
            fail("unknown case " + case)
        print("PASSED: " + case)
    finally:
        if desktop:
            desktop.close()
        if link and os.path.lexists(link):
            os.unlink(link)
        if stick:
            stick.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
