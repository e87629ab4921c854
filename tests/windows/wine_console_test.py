#!/usr/bin/env python3
"""varokeyupdate-cli.exe in Wine's console, as a user of the Command Prompt has it: it
leaves the console's code pages and output mode as it found them on every way out, breaks
its lines at word ends for the console's width, and its help speaks Windows.

    wine_console_test.py --build DIR --sim PROGRAM --com N CASE

The program runs under console_probe.exe (tests/windows), in a console on a pseudo-terminal
of a chosen width; the probe sets the code pages to 850 first and says afterwards what the
program left of the console and what its screen shows.

CASE:
  code-pages  the normal end (--version), a usage error and Ctrl+C during an update: code
              pages 850 and the output mode as they were, each with its exit status
  wrap        the conditions text in a console 50 columns wide: every line within the
              console, broken only between words; --help in a console 120 columns wide
              (German) and 60 wide (English): within 80 columns where there is room, within
              the console where there is not, the same words either way, and the Windows
              notation %VAROKEY_STICK_LIBRARY%
  names       VAROKeyUpdate.exe --bogus begins its error with its own name
"""

import argparse
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

from wine_cli_test import ControlBridge, VirtualStick, Wine, expect, fail

# The conditions box's text as the program shows it (the original program's words).
CONDITIONS = (
    "Sehr geehrter Kunde, Haftung und Gewährleistung kann nicht übernommen werden, wenn: "
    "- der VARO-Key nicht ordnungsgemäß im VARO-Adapter eingesteckt ist, "
    "- nicht alle anderen Anwendungen geschlossen sind, "
    "- Ihr PC oder Notebook nicht an einer permaneten Stromquelle (!! kein Akku !!) "
    "angeschlossen ist, "
    "- der VARO-Key während der Aktualisierung vorzeitig aus dem VARO-Adapter entnommen wird. "
    "Bedingungen akzeptieren und weiter mit dem Update: <OK> Abbruch mit: <Abbrechen>")


def in_console(wine, columns, args, env=None, type_when=None, limit=120):
    """Runs the program under the probe in a console `columns` wide (0: the terminal's 80);
    `type_when` (text, keys) types the keys once the console shows the text. Returns the
    probe's report: exit status, code pages, whether the mode was kept, and the screen's
    lines."""
    master, slave = pty.openpty()
    # Rows enough for the whole help: the probe reads the screen, not what scrolled away.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 300, columns or 80, 0, 0))
    probe = os.path.join(wine.bin, "console_probe.exe")
    program = wine.windows_path(os.path.join(wine.bin, args[0]))
    process = subprocess.Popen(
        [wine.run_script, probe, program] + args[1:], stdin=slave, stdout=slave,
        stderr=subprocess.PIPE, env=dict(wine.env, **(env or {})), start_new_session=True,
        preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    shown, typed = b"", False
    deadline = time.monotonic() + limit
    while process.poll() is None and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                shown += os.read(master, 65536)
            except OSError:
                pass
        plain = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown)
        if type_when and not typed and type_when[0] in plain:
            os.write(master, type_when[1])
            typed = True
    if process.poll() is None:
        process.kill()
        fail("%s did not end within %d s" % (" ".join(args), limit))
    report = process.stderr.read().decode("utf-8", "replace")
    os.close(master)
    found = re.search(r"probe: exit (\d+) input-cp (\d+) output-cp (\d+) mode-kept (\w+) "
                      r"columns (\d+)", report)
    expect(found, "the probe said nothing about %s" % " ".join(args), report)
    screen = [line[len("screen: "):] for line in report.splitlines()
              if line.startswith("screen: ")]
    return {"exit": int(found.group(1)), "input": int(found.group(2)),
            "output": int(found.group(3)), "mode_kept": found.group(4) == "yes",
            "columns": int(found.group(5)), "screen": screen, "report": report}


def words(text):
    return " ".join(text.split())


def check_left_alone(run, what, exit_code):
    expect(run["exit"] == exit_code, "%s ended with %d, not %d" % (what, run["exit"], exit_code),
           run["report"])
    expect((run["input"], run["output"]) == (850, 850),
           "%s left the console in code pages %d (input) and %d (output), not 850 as it "
           "found them" % (what, run["input"], run["output"]), run["report"])
    expect(run["mode_kept"], "%s left the console's output mode changed" % what, run["report"])


def check_within(run, width, what):
    # Wine's screen keeps the "\033[K" after the progress bar as text (which in a console of
    # Windows clears the rest of the line): the lines are measured without it.
    long_lines = [line for line in run["screen"] if len(re.sub(r"\x1b|\[K", "", line)) > width]
    expect(not long_lines, "%s has lines wider than %d columns: %s" % (what, width, long_lines),
           run["report"])


def code_pages(wine, options):
    check_left_alone(in_console(wine, 0, ["varokeyupdate-cli.exe", "--version"]),
                     "--version", 0)
    check_left_alone(in_console(wine, 0, ["varokeyupdate-cli.exe", "--bogus"]),
                     "a usage error", 2)
    stopped = stopped_during_update(wine, options, 0)
    check_left_alone(stopped, "Ctrl+C during the update", 130)


def stopped_during_update(wine, options, columns):
    """An update through the virtual stick with --yes, the questions shown, stopped with
    Ctrl+C once the transfer runs. (Wine's console does not break off a read of the
    console for Ctrl+C, as Windows does: a question would wait on.)"""
    folder = tempfile.mkdtemp(prefix="varokey-console-")
    stick = VirtualStick(options.sim, folder, [])
    bridge = ControlBridge(stick.socket_path)
    link = wine.map_com(options.com, stick.pty)
    try:
        dll = wine.windows_path(os.path.join(options.build, "standins", "KORVADLL.DLL"))
        return in_console(wine, columns, ["varokeyupdate-cli.exe", "--port", "COM%d" % options.com,
                                          "--stick-library", dll, "--yes"],
                          env={"VAROKEY_STANDIN_CONTROL": "127.0.0.1:%d" % bridge.port,
                               "LOCALAPPDATA": wine.windows_path(folder)},
                          type_when=(b"Datentransfer l", b"\x03"))
    finally:
        stick.stop()
        os.unlink(link)


def wrap(wine, options):
    narrow = stopped_during_update(wine, options, 50)
    expect(narrow["columns"] == 50, "the console is %d columns wide, not 50" % narrow["columns"],
           narrow["report"])
    check_within(narrow, 49, "the conditions in a console 50 columns wide")
    shown = words(" ".join(narrow["screen"]))
    expect(CONDITIONS in shown, "the conditions text is not shown broken at word ends only",
           "shown:\n" + "\n".join(narrow["screen"]))
    # A broken list item goes on under its text, after the dash.
    item = next((i for i, line in enumerate(narrow["screen"]) if line.startswith("- Ihr PC")), None)
    expect(item is not None and narrow["screen"][item + 1].startswith("  ") and
           not narrow["screen"][item + 1].startswith("   "),
           "a broken list item does not go on under its text", "\n".join(narrow["screen"]))

    rc, piped, _, _ = wine.run(["varokeyupdate-cli.exe", "--help"])
    expect(rc == 0, "--help ended with %d" % rc, piped)
    expect("%VAROKEY_STICK_LIBRARY%" in piped and "$VAROKEY" not in piped,
           "the help does not write the variable as Windows does", piped)
    help_lines = piped.replace("\r\n", "\n").splitlines()
    wide_lines = [line for line in help_lines if len(line) > 79]
    expect(not wide_lines, "--help has lines wider than 79 columns: %s" % wide_lines, piped)

    german = in_console(wine, 120, ["varokeyupdate-cli.exe", "--help"], env={"LANG": "de_DE.UTF-8"})
    expect(german["exit"] == 0 and "Optionen" in "\n".join(german["screen"]),
           "the German help was not shown", german["report"])
    check_within(german, 79, "the German help in a console 120 columns wide")
    english = in_console(wine, 60, ["varokeyupdate-cli.exe", "--help"])
    check_within(english, 59, "the help in a console 60 columns wide")
    expect(words(piped) in words(" ".join(english["screen"])),
           "the help in a console 60 columns wide is not the help broken at word ends",
           "shown:\n" + "\n".join(english["screen"]))


def names(wine, options):
    rc, out, err, _ = wine.run(["VAROKeyUpdate.exe", "--bogus"])
    expect(rc == 2 and err.startswith("VAROKeyUpdate: ") and "--bogus" in err,
           "VAROKeyUpdate.exe --bogus does not begin its error with its own name",
           "exit %d" % rc, "stderr:\n" + err)
    expect("VAROKeyUpdate.exe --help" in err, "the error does not point to the help", err)
    rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--bogus"])
    expect(rc == 2 and err.startswith("varokeyupdate-cli: "),
           "varokeyupdate-cli.exe --bogus does not begin its error with its own name", err)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--com", type=int, required=True)
    parser.add_argument("case", choices=("code-pages", "wrap", "names"))
    options = parser.parse_args()
    if options.case != "names" and not os.access(options.sim, os.X_OK):
        print("SKIPPED: no virtual stick at %s (build the default preset first)" % options.sim)
        sys.exit(77)
    wine = Wine(options.build)
    {"code-pages": code_pages, "wrap": wrap, "names": names}[options.case](wine, options)
    print("PASSED: " + options.case)


if __name__ == "__main__":
    main()
