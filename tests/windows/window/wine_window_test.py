#!/usr/bin/env python3
"""VAROKeyUpdate.exe under wine64 on a virtual display, read back and driven by a second
Windows program (window_probe.exe) as a user's tools would: FindWindow, EnumChildWindows,
GetWindowRect and GetWindowText for the layout, queued mouse clicks and keys for the
input, the screen's pixels for the status colour. The virtual stick (varokey-stick-sim of
the Linux build) sits behind a pseudo-terminal that Wine maps to a COM port; the stand-in
KORVADLL.DLL beside the program reaches it over loopback TCP.

    wine_window_test.py --build DIR --sim PROGRAM --com N [--shots DIR] CASE

CASE: layout, layout-debug, dpi, dpi-200, boxes, cancel, update, double, close-during,
alt-f4-during, refusal, keyboard, presses, other-firmware, retry, chooser, unplugged,
wrong-port, no-converter, scheme, help; and console, which runs varokeyupdate-cli.exe in a
terminal under Wine's console instead (no display).
"""

import argparse
import ctypes
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from wine_cli_test import (ControlBridge, VirtualStick, Wine, expect, fail,  # noqa: E402
                           own_processes, wait_until)

# The variable whose value tells this test run's own Wine processes from others'.
RUN_VARIABLE = "VAROKEY_TEST_RUN"
# The designed layout at 96 dpi: id -> (left, top, width, height, text); labels size
# themselves to their text, so only their place is held exactly.
MAIN = {
    101: (296, 8, 57, 57, ""),
    102: (16, 16, None, None, "VaroStick Seriennummer:"),
    103: (168, 16, None, None, None),
    104: (16, 40, None, None, "Stick-Firmware:"),
    105: (168, 40, None, None, None),
    106: (16, 64, None, None, "neue Firmware:"),
    107: (168, 64, None, None, " FW-0112"),
    108: (32, 88, 75, 25, "Update"),
    109: (264, 88, 75, 25, "Ende"),
    110: (16, 120, 337, 16, ""),
    111: (16, 144, None, None, "Status:"),
    112: (56, 144, None, None, "---"),
    113: (16, 168, 337, 217, None),
}
INFO = {
    201: (8, 8, 353, 177, ""),
    202: (16, 16, None, None, "KORVA Systemtechnik"),
    203: (240, 136, 75, 25, "zurück"),
    204: (208, 16, 129, 105, ""),
    205: (16, 32, None, None, "GmbH & Co. KG"),
    206: (16, 56, None, None, "Am Beispielhafen 17"),
    207: (16, 80, None, None, "12345 Musterstadt"),
    208: (16, 104, None, None, "Web: www.korva.example"),
    209: (16, 144, None, None, None),
}
CONDITIONS = "box:Wichtige Bedingungen::ok"
# What the stand-in KORVADLL.DLL gets from a stick that keeps reporting its old firmware.
OLD_RECORD = "VARO-KEY #4711000815 FW-0111"
BLUE, RED, GREEN = "0000FF", "FF0000", "008000"
# The scaled cases: the system dpi, and the suffix of the pictures made for it.
SCALED = {"dpi": (144, "@1.5x"), "dpi-200": (192, "@2x")}
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PACKETS = 123  # 121 data blocks, the header, the reboot


class CountingBridge(ControlBridge):
    """The bridge to the virtual stick that also notes each call the stand-in KORVADLL.DLL
    makes ("IDENTIFY" for getSerialNumber, "DOWNLOAD" for initSwDownLoad), in order; with
    `record`, it answers every IDENTIFY itself with that record, as a stick that keeps
    reporting its old firmware after the update."""

    def __init__(self, socket_path, record=None):
        self.calls = []
        self.record = record
        super().__init__(socket_path)

    def identifies_after_download(self):
        calls = list(self.calls)
        if "DOWNLOAD" not in calls:
            return 0
        return calls[calls.index("DOWNLOAD"):].count("IDENTIFY")

    def _relay(self, client):
        request = b""
        while not request.endswith(b"\n"):
            data = client.recv(256)
            if not data:
                client.close()
                return
            request += data
        self.calls.append(request.decode(errors="replace").strip())
        if self.record and request == b"IDENTIFY\n":
            client.sendall(("OK %s\n" % self.record).encode())
            client.close()
            return
        try:
            stick = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            stick.connect(self.socket_path)
            stick.sendall(request)
            answer = b""
            while not answer.endswith(b"\n"):
                data = stick.recv(256)
                if not data:
                    break
                answer += data
            client.sendall(answer)
            stick.close()
        except OSError:
            pass
        client.close()


class Desktop:
    """An Xvfb display and one Wine virtual desktop on it, which every program joins."""

    def __init__(self, wine, folder, launcher=None, env=None):
        self.wine = wine
        self.folder = folder
        # How Wine is started: the build's prefix by default, or another prefix's wine64
        # with its environment.
        self.launcher = launcher or [wine.run_script]
        self.env = dict(env or wine.env)
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp"],
                                     pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        expect(number, "Xvfb did not start")
        self.wine.env["DISPLAY"] = ":" + number
        self.env["DISPLAY"] = ":" + number
        self.name = "varokey%d" % os.getpid()
        self.programs = []
        self.probes = 0

    def start(self, program, args, env):
        """Starts `program` on the desktop; a variable of `env` that is None is unset.

        A program of the test's own (its environment names the test run) is waited for
        until it runs. Under load, Wine's start has been seen to end without ever running
        it, as with the probe below; a program that has not begun after 30 s is started
        once more, which repeats nothing, for it has done nothing. One that does not begin
        then either fails the test here, saying so, rather than in the first look for its
        window."""
        run = env.get(RUN_VARIABLE)
        if run is None:
            return self._launch(program, args, env)
        marker = "%s=%s" % (RUN_VARIABLE, run)
        name = os.path.basename(program)

        def running(before):
            return [pid for pid, command in own_processes(marker)
                    if name in command and pid not in before]

        def launcher(process):
            code = process.poll()
            return "Wine's start still runs" if code is None else "Wine's start ended with %d" % code

        for attempt in (1, 2):
            before = {pid for pid, _ in own_processes(marker)}
            process = self._launch(program, args, env)
            if wait_until(lambda: running(before), 30):
                return process
            if attempt == 1:
                print("note: %s did not start within 30 s (%s); starting it once more"
                      % (name, launcher(process)))
        fail("%s did not start on the desktop within 30 s, twice (%s)" % (name, launcher(process)))

    def _launch(self, program, args, env):
        environment = dict(self.env)
        environment.update(env)
        for name in [name for name, value in env.items() if value is None]:
            environment.pop(name, None)
        command = self.launcher + ["explorer", "/desktop=%s,1024x768" % self.name,
                                   self.wine.windows_path(program)] + args
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=environment)
        self.programs.append(process)
        return process

    def probe(self, *commands, timeout=240):
        """Runs window_probe.exe with the commands; its JSON lines, FAILED ends the test."""
        self.probes += 1
        out = os.path.join(self.folder, "probe%d.txt" % self.probes)
        arguments = ["--out", self.wine.windows_path(out)] + list(commands)
        launcher = self.start(os.path.join(self.wine.bin, "window_probe.exe"), arguments, {})
        deadline = time.monotonic() + timeout
        # The probe makes its file before it does anything. Under load, Wine's start has
        # been seen to end without ever running it, beside the emulated machine; a
        # probe that has not begun after this long is started once more, which repeats
        # nothing, for it has done nothing.
        restart_at = time.monotonic() + 30
        lines = []
        while time.monotonic() < deadline:
            if restart_at and not os.path.exists(out) and time.monotonic() > restart_at:
                print("note: the probe %s did not start within 30 s (Wine's start ended with "
                      "%s); starting it once more" % (commands, launcher.poll()))
                launcher = self.start(os.path.join(self.wine.bin, "window_probe.exe"), arguments, {})
                restart_at = None
            if os.path.exists(out):
                with open(out, encoding="utf-8", errors="replace") as f:
                    lines = f.read().splitlines()
                if lines and lines[-1] == "DONE":
                    break
            time.sleep(0.1)
        else:
            fail("the probe did not finish %s: %s" % (commands, lines))
        for line in lines:
            if line.startswith("FAILED"):
                fail("probe %s: %s" % (commands, line))
        return [json.loads(line) for line in lines[:-1]]

    def close(self):
        # The window has been closed; the desktop ends with its last window. What is left
        # after that is ended here, and only what this test started.
        for process in self.programs:
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)


class _CursorImage(ctypes.Structure):
    """XFixes's picture of the pointer (X11/extensions/Xfixes.h), our own declaration."""
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def shown_cursor(desktop):
    """The picture of the pointer as the display shows it now (XFixes), to tell the arrow
    from the wait cursor; None without libXfixes."""
    try:
        x11 = ctypes.CDLL("libX11.so.6")
        xfixes = ctypes.CDLL("libXfixes.so.3")
    except OSError:
        return None
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(desktop.env["DISPLAY"].encode())
    expect(display, "cannot open the display %s" % desktop.env["DISPLAY"])
    try:
        image = xfixes.XFixesGetCursorImage(display)
        expect(image, "the display does not say which cursor it shows")
        picture = (image.contents.width, image.contents.height,
                   tuple(image.contents.pixels[i] & 0xFFFFFFFF
                         for i in range(image.contents.width * image.contents.height)))
        x11.XFree(image)
        return picture
    finally:
        x11.XCloseDisplay(display)


def cursor_over(desktop, control):
    """Whether the window shows the desktop's arrow over `control` ("arrow") or another
    cursor ("other"), judged by the pictures the display shows."""
    desktop.probe("point-desktop")
    arrow = shown_cursor(desktop)
    desktop.probe("point:%d" % control)
    over = shown_cursor(desktop)
    if arrow is None or over is None:
        return "unknown"
    return "arrow" if over == arrow else "other"


def controls(dump):
    return {c["id"]: c for c in dump["controls"]}


def check_layout(dump, table, what):
    found = controls(dump)
    for number, (left, top, width, height, text) in table.items():
        expect(number in found, "%s: control %d missing" % (what, number), json.dumps(dump))
        control = found[number]
        x, y, w, h = control["rect"]
        expect((x, y) == (left, top), "%s: control %d (%s) at %d,%d, not %d,%d"
               % (what, number, control["text"], x, y, left, top))
        if width is not None:
            expect((w, h) == (width, height), "%s: control %d is %dx%d, not %dx%d"
                   % (what, number, w, h, width, height))
        else:
            # A label one line of the 8-point font high, as wide as its text.
            expect(10 <= h <= 16 and w > 0, "%s: label %d is %dx%d" % (what, number, w, h))
        if text is not None:
            expect(control["text"] == text, "%s: control %d reads %r, not %r"
                   % (what, number, control["text"], text))


def read_bmp(path):
    """A 24-bit BMP as (width, height, rows of (r, g, b) top row first)."""
    import struct
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        line = height - 1 - y if height > 0 else y
        row = data[offset + line * stride: offset + line * stride + width * 3]
        rows.append([(row[3 * x + 2], row[3 * x + 1], row[3 * x]) for x in range(width)])
    return width, abs(height), rows


def contains_exactly(big, small):
    """Whether the picture `small` stands pixel for pixel somewhere in `big`."""
    bw, bh, brows = big
    sw, sh, srows = small
    for top in range(bh - sh + 1):
        for left in range(bw - sw + 1):
            if all(brows[top + y][left:left + sw] == srows[y] for y in range(sh)):
                return True
    return False


def to_png(bmp, png):
    """A 24-bit BMP from the probe as PNG, with no library beyond zlib."""
    import struct
    import zlib
    with open(bmp, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    raw = bytearray()
    for y in range(height - 1, -1, -1):
        row = data[offset + y * stride: offset + y * stride + width * 3]
        raw.append(0)
        for x in range(width):
            b, g, r = row[3 * x: 3 * x + 3]
            raw += bytes((r, g, b))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    with open(png, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def shoot(desktop, shots, name, *extra):
    if not shots:
        return
    bmp = os.path.join(desktop.folder, name + ".bmp")
    desktop.probe("shot:" + desktop.wine.windows_path(bmp) + "".join(":" + e for e in extra))
    to_png(bmp, os.path.join(shots, name + ".png"))


def shoot_box(desktop, shots, name):
    """The program's box or dialog as it is on screen, into `shots` as PNG."""
    if not shots:
        return
    bmp = os.path.join(desktop.folder, name + ".bmp")
    desktop.probe("shot-box:" + desktop.wine.windows_path(bmp))
    to_png(bmp, os.path.join(shots, name + ".png"))


# In the environment of every program this test starts, so that its programs are told
# from those of tests running beside it (on this machine or another build's).
MARKER = "%s=window-%d" % (RUN_VARIABLE, os.getpid())


def ended(seconds, process_name="VAROKeyUpdate.exe"):
    """Whether the test's own `process_name` is gone within `seconds`."""
    deadline = time.monotonic() + seconds
    while memory_kib(process_name) is not None:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def wait_for_end(process_name, message):
    expect(ended(10, process_name), message)


def memory_kib(process_name):
    """The memory in use by the test's own `process_name`; None when it does not run."""
    for pid, command in own_processes(MARKER):
        if process_name not in command:
            continue
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            continue
    return None


# White on black, as Windows's dark high-contrast schemes have it: (registry name, "R G B").
DARK_SCHEME = {"ButtonFace": "0 0 0", "Window": "0 0 0", "WindowText": "255 255 255",
               "ButtonText": "255 255 255"}


def set_scheme(wine, env, colours):
    """The colour scheme in the registry of a prefix of the test's own, as a user's choice
    of scheme leaves it; a program reads it when it starts."""
    for name, value in colours.items():
        subprocess.run([wine.wine_program(), "reg", "add", "HKCU\\Control Panel\\Colors", "/v", name,
                        "/t", "REG_SZ", "/d", value, "/f"], env=env, check=True, timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ftdi_key(serial):
    """Where FTDI's driver enters the converter with this USB serial number (and channel A)."""
    return "HKLM\\System\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+%s\\0000" % serial


def set_dpi(wine, dpi):
    """The system dpi of the prefix, as a user sets it in Windows's display settings."""
    subprocess.run([wine.run_script, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                    "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=wine.env, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)



def run_in_terminal(command, env, limit):
    """The program on a pseudo-terminal: all it wrote there, and its exit status."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.environ.clear()
        os.environ.update(env)
        os.execv(command[0], command)
    output = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.2)
        if ready:
            try:
                data = os.read(terminal, 4096)
            except OSError:
                data = b""
            if not data:
                break
            output += data
    timed_out = time.monotonic() >= deadline
    if timed_out:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    return output, None if timed_out else os.waitstatus_to_exitcode(status)


def console_case(wine, options, stick, bridge, folder):
    """An update of the virtual stick by varokeyupdate-cli.exe in a terminal, with colours
    on. The terminal must show the German texts as they are ("Gewährleistung", not the
    UTF-8 bytes read as code page 1252) and the colours as escape sequences (not as text
    such as "[32m"). Keys typed during the run are not checked here: Wine's console in a
    Unix terminal takes them from the terminal only while a program reads, so they never
    reach the console's input buffer that the program empties after the update."""
    env = dict(wine.env, TERM="xterm", LANG="C.UTF-8",
               VAROKEY_STANDIN_CONTROL="127.0.0.1:%d" % bridge.port,
               LOCALAPPDATA=wine.windows_path(folder))
    env.pop("NO_COLOR", None)
    dll = wine.windows_path(os.path.join(options.build, "standins", "KORVADLL.DLL"))
    command = [wine.run_script, os.path.join(wine.bin, "varokeyupdate-cli.exe"), "--port",
               "COM%d" % options.com, "--stick-library", dll, "--yes"]
    output, status = run_in_terminal(command, env, 120)
    # The console draws with its own escape sequences (also for blanks) and breaks lines at
    # the terminal's width: the text is compared without them and without blanks.
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", output).decode("utf-8", "replace")
    text = "".join(text.split())
    context = ("exit status %s" % status, "terminal:\n" + text[:1500] + " ... " + text[-400:])
    expect(status == 0, "the update did not end with exit status 0", *context)
    expect("Gewährleistung" in text and "übernommen" in text,
           "the German text is not shown as written", *context)
    expect("Ã" not in text, "UTF-8 shown as code page 1252", *context)
    expect(re.search(rb"\x1b\[3[24]m", output), "no colour reached the terminal", *context)
    expect(not re.search(r"\[3[124]m|\[0m", text), "an escape sequence shown as text", *context)
    expect("Status:Datentransferabgeschlossen" in text, "no outcome", *context)
    expect(stick.report()["booted"], "the virtual stick did not boot the image")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--com", type=int, required=True)
    parser.add_argument("--shots", help="write the windows' screenshots into this folder")
    parser.add_argument("case")
    options = parser.parse_args()

    if not os.access(options.sim, os.X_OK):
        print("SKIPPED: no virtual stick at %s (build the default preset first)" % options.sim)
        sys.exit(77)
    if not shutil.which("Xvfb") and options.case != "console":
        print("SKIPPED: no Xvfb (Debian: xvfb)")
        sys.exit(77)
    wine = Wine(options.build)
    folder = tempfile.mkdtemp(prefix="varokey-window-")
    stick = desktop = link = None
    case = options.case
    private = None  # the environment of a prefix of the test's own (chooser)
    try:
        sim_args = {"refusal": ["--reject", ",".join(str(n) for n in range(122, 400))],
                    "boxes": ["--firmware", " FW-0113"],
                    # Packet 5 and its resend go unanswered: the notice stands for a
                    # whole time-out.
                    "retry": ["--silent", "5,6"]}.get(case, [])
        stick = VirtualStick(options.sim, folder, sim_args)
        bridge = CountingBridge(stick.socket_path,
                                OLD_RECORD if case == "other-firmware" else None)
        link = wine.map_com(options.com, stick.pty)
        if case == "console":
            console_case(wine, options, stick, bridge, folder)
            print("PASSED: " + case)
            return
        # The program in a folder of its own with the stand-in KORVADLL.DLL beside it, where
        # a user puts the maker's; it finds it there without being told.
        program_folder = os.path.join(folder, "program")
        os.mkdir(program_folder)
        program = shutil.copy(os.path.join(wine.bin, "VAROKeyUpdate.exe"), program_folder)
        # This test's program, by its folder: the machine may run other tests' programs.
        own = os.path.basename(folder) + "\\program\\VAROKeyUpdate.exe"
        shutil.copy(os.path.join(wine.bin, "varokey-stick-host64.exe"), program_folder)
        shutil.copy(os.path.join(options.build, "standins", "KORVADLL.DLL"), program_folder)
        com = "COM%d" % options.com
        if case == "scheme":
            # A prefix of the test's own, whose colour scheme the test may set.
            private = wine.registry_prefix(folder)
        elif case in ("chooser", "unplugged"):
            # FTDI ports as FTDI's driver enters them in the registry, in a prefix of the
            # test's own that Wine's SetupAPI lists them from: two for the chooser, the one
            # with the higher COM number the virtual stick's; that one alone when unplugged.
            private = wine.registry_prefix(folder)
            other = "COM%d" % (options.com - 20)
            ports = (("VK300001A", other), ("VK300002A", com)) if case == "chooser" else (("VK300002A", com),)
            for serial, port in ports:
                for subkey, name, value in (
                        ("", "ClassGUID", "{4d36e978-e325-11ce-bfc1-08002be10318}"),
                        ("", "FriendlyName", "USB Serial Port (%s)" % port),
                        ("\\Device Parameters", "PortName", port)):
                    subprocess.run([wine.wine_program(), "reg", "add", ftdi_key(serial) + subkey, "/v", name,
                                    "/t", "REG_SZ", "/d", value, "/f"], env=private, check=True,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=120)
            os.symlink(stick.pty, os.path.join(private["WINEPREFIX"], "dosdevices", com.lower()))
            desktop = Desktop(wine, folder, [wine.wine_program()], private)
        else:
            desktop = Desktop(wine, folder)
        env = {"VAROKEY_STANDIN_CONTROL": "127.0.0.1:%d" % bridge.port,
               "LOCALAPPDATA": wine.windows_path(folder), MARKER.split("=")[0]: MARKER.split("=")[1]}
        debug = case in ("layout-debug", "update")
        # Without --port the program looks for the converter itself.
        args = ([] if case in ("chooser", "no-converter", "scheme", "unplugged") else ["--port", com]) + \
            (["/d"] if debug else [])

        if case == "help":
            # /?, -h and --help: the help in a box, under the name the program was called
            # by; Return closes it and the program ends.
            for flag in ("/?", "-h", "--help"):
                desktop.start(program, [flag], env)
                box = desktop.probe("dialog:VAROKeyUpdate")[0]
                expect(box["active"], "%s: the help box opens inactive" % flag)
                expect(box.get("help", "").startswith("Usage: VAROKeyUpdate.exe [OPTION]... [/d]"),
                       "%s: the help box reads %r" % (flag, box.get("help", "")[:200]))
                expect("/? or -h shows this help" in box["help"] and "--port" in box["help"],
                       "%s: the help lacks its lines: %r" % (flag, box["help"]))
                # Every line whole in view: the box is as wide as the longest (the screen
                # has room for it), so none is broken or cut at the right edge.
                lines = box["help"].split("\r\n")
                expect(box["help_lines_cut"] == 0 and not box["help_scrolls_sideways"]
                       and box["help_lines_shown"] == len(lines),
                       "%s: %d of the help's %d lines are cut at the box's edge, %d lines shown"
                       % (flag, box["help_lines_cut"], len(lines), box["help_lines_shown"]))
                if flag == "/?":
                    shoot_box(desktop, options.shots, "windows-help")
                desktop.probe("key:return")
                wait_for_end(own, "%s: the program goes on after the help" % flag)
            print("PASSED: " + case)
            return
        if case == "chooser":
            # Two converters and no --port: the box lists both; the keyboard picks the
            # second, and the update goes through it. Windows's language is English and
            # nothing names another: the window speaks German throughout, as its own texts
            # do, and each heading fits its column ("Anschluss" was cut to "Anschlu...").
            desktop.start(program, args, dict(env, LANG=None))
            box = desktop.probe("dialog")[0]
            expect(box["active"], "the chooser opens inactive")
            expect(box["question"].startswith("Es sind mehrere FTDI-Wandler eingesteckt."),
                   "the chooser does not speak the window's German: %r" % box["question"])
            expect(box["rows"] == [[other, "USB Serial Port", "VK300001"],
                                   [com, "USB Serial Port", "VK300002"]]
                   and box["selected"] == 0, "the chooser lists %s" % box)
            columns = box["columns"]
            expect([c["heading"] for c in columns] == ["Anschluss", "Beschreibung", "USB-Seriennummer"],
                   "the headings read %s" % columns)
            for column in columns:
                expect(column["width"] >= max(column["heading_width"], column["widest_cell"]) + 12,
                       "the column %r is too narrow for its texts: %s" % (column["heading"], column))
            shoot_box(desktop, options.shots, "windows-converter-chooser")
            desktop.probe("key:down", "key:return", CONDITIONS)
            lines = desktop.probe("wait-ready", "click:108", "wait-status-prefix:Serieller Port: " + com,
                                  "wait-status:Datentransfer abgeschlossen")
            expect(lines[2]["status"].startswith("Serieller Port: %s (" % com),
                   "the status names %r" % lines[2]["status"])
            desktop.probe("close")
            report = stick.report()
            expect(report["booted"], "the chosen converter's stick was not updated: %s" % report)
            print("PASSED: " + case)
            return

        if case == "scheme":
            # "Fehler" (no converter: the run ends at once) under a dark scheme, as the
            # prefix's registry gives it to the program at its start: the status in the
            # scheme's text colour, not in red, which reads 5.3:1 on black but blue 2.4:1.
            # (Wine keeps no high-contrast flag, SPI_GETHIGHCONTRAST always says off, and a
            # scheme switched by another program does not reach the program's colours, so
            # neither is tried here.)
            set_scheme(wine, private, DARK_SCHEME)
            desktop = Desktop(wine, folder, [wine.wine_program()], private)
            desktop.start(program, args, env)
            lines = desktop.probe(CONDITIONS, "wait-ready", "click:108", "wait-status:Fehler",
                                  "sleep:300", "scheme", "colours:112")
            seen, painted = lines[-2], lines[-1]["colours"]
            expect(seen["face"] == "000000" and seen["text"] == "FFFFFF", "no dark scheme: %s" % seen)
            expect("FFFFFF" in painted and RED not in painted,
                   "under a dark scheme \"Fehler\" is not in the scheme's text colour: %s" % painted)
            shoot(desktop, options.shots, "windows-main-window-dark")
            desktop.probe("close")
            print("PASSED: " + case)
            return

        if case == "wrong-port":
            # --port names a COM port that is not there: the error box says so before
            # anything else, with a command it quotes in plain quotes, and the program ends.
            wrong = "COM%d" % (options.com + 100)
            desktop.start(program, ["--port", wrong], env)
            box = desktop.probe("box:VAROKeyUpdate:ok")[0]
            expect(("Cannot open the COM port %s" % wrong) in box["text"] and "`" not in box["text"],
                   "the error box reads %r" % box["text"])
            wait_for_end(own, "the program goes on after the error box")
            print("PASSED: " + case)
            return

        if case == "unplugged":
            # The one FTDI converter, found without --port, is unplugged before "Update":
            # Windows lists it no more and its COM port is gone. The window says so in its
            # own words: no literal quotes of a terminal's, no command line.
            desktop.start(program, args, env)
            desktop.probe(CONDITIONS, "wait-ready")
            subprocess.run([wine.wine_program(), "reg", "delete", ftdi_key("VK300002A"), "/f"],
                           env=private, check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            os.unlink(os.path.join(private["WINEPREFIX"], "dosdevices", com.lower()))
            desktop.probe("click:108", "wait-status:Fehler")
            notice = controls(desktop.probe("dump-main")[0]).get(115)
            expect(notice and notice["visible"] and
                   ("The converter the update writes to, %s, is not there any more" % com) in notice["text"],
                   "no window words for the unplugged converter: %s" % notice)
            expect("`" not in notice["text"] and "varokeyupdate-cli" not in notice["text"]
                   and "--" not in notice["text"], "the notice gives command-line advice: %r" % notice["text"])
            desktop.probe("close")
            print("PASSED: " + case)
            return

        if case == "presses":
            # Keys as the keyboard sends them (SendInput), a held key repeated as a keyboard
            # repeats it, and a click: only a deliberate press starts an update, counted as
            # the stand-in's switches into download mode.
            def updates(stage, expected):
                count = bridge.calls.count("DOWNLOAD")
                expect(count == expected, "%s: %d updates, not %d" % (stage, count, expected),
                       "calls of the stand-in: %s" % bridge.calls)

            desktop.start(program, args, env)
            # The box takes Return at its press; the repeats reach "Update", which has the
            # focus once the window is there.
            desktop.probe("await-box:Wichtige Bedingungen:", "hold:return:1200", "wait-main",
                          "sleep:800")
            updates("Return held on the conditions box", 0)
            for stage, commands in (("Return held on Update", ["hold:return:1500"]),
                                    ("Space held on Update", ["hold:space:1500"]),
                                    ("Return stuck on Update", ["hold-down:return:3000"]),
                                    ("the stuck Return let go", ["send:return:up"])):
                desktop.probe("wait-ready", *commands, "sleep:800")
                updates(stage, 0)
            found = controls(desktop.probe("dump-main")[0])
            expect(found[112]["text"] == "---", "the status reads %r" % found[112]["text"])
            # One press, one update; one click, one more.
            # Each update ends once the stick, read again, reports the new firmware.
            done = "wait-notice:The stick now reports the new firmware: FW-0112"
            desktop.probe("wait-ready", "send:return:down", "sleep:60", "send:return:up",
                          "wait-status:Datentransfer abgeschlossen", done)
            updates("one press of Return", 1)
            desktop.probe("wait-ready", "click:108")
            deadline = time.monotonic() + 30
            while bridge.calls.count("DOWNLOAD") < 2 and time.monotonic() < deadline:
                time.sleep(0.2)
            # The click's update has ended when the status has its outcome and the notice
            # below it (taken away for the run) stands again. Under Wine a COM port that is
            # a pseudo-terminal does not always open a second time ("Lost the connection"):
            # how the update ended does not matter here, only that there was one.
            while time.monotonic() < deadline + 90:
                found = controls(desktop.probe("dump-main")[0])
                if (found[112]["text"] in ("Fehler", "Datentransfer abgeschlossen")
                        and found.get(115, {}).get("visible")):
                    break
                time.sleep(0.5)
            else:
                fail("the update of the click did not end: %s" % found[112]["text"])
            desktop.probe("sleep:1000")
            updates("one click", 2)
            desktop.probe("close")
            print("PASSED: " + case)
            return

        if case == "cancel":
            # Escape in the conditions box ends the program: no other box, no main window.
            process = desktop.start(program, args, env)
            desktop.probe("box:Wichtige Bedingungen::escape")
            wait_for_end("VAROKeyUpdate.exe", "the program goes on after Escape")
            print("PASSED: " + case)
            return

        if case in SCALED:
            # 150 % or 200 %: every position and size scaled from the 96-dpi layout.
            set_dpi(wine, SCALED[case][0])
        started = time.monotonic()
        desktop.start(program, args, env)
        # Keyboard only: Return on the box's focused OK accepts the conditions.
        box = desktop.probe("box:Wichtige Bedingungen::return" if case == "keyboard" else CONDITIONS)[0]
        print("first window (the conditions box) after %.2f s" % (time.monotonic() - started))
        expect([b["text"] for b in box["buttons"]] == ["OK", "Abbrechen"],
               "the box's buttons: %s" % box["buttons"])
        expect(box["buttons"][0]["default"] and not box["icon"], "OK default, no icon: %s" % box)
        expect(box["active"], "the conditions box opens inactive")
        if case == "boxes":
            # The stick's FW-0113 is newer than the built-in FW-0112: the not-newer box, OK
            # alone; Escape goes on like OK.
            box = desktop.probe("box:Softwareupdate::escape")[0]
            expect(box["text"].startswith("Warnung: die neue Firmwareversion ist nicht aktueller\n"),
                   "not-newer box: %r" % box["text"])
            expect([b["text"] for b in box["buttons"]] == ["OK"], "buttons %s" % box["buttons"])
        main_window = desktop.probe("wait-main", "dump-main")[1]
        print("main window after %.2f s; memory in use %s KiB"
              % (time.monotonic() - started, memory_kib(own)))
        found = controls(main_window)
        expect(main_window["caption"] == "VARO-Key-Update", "caption %r" % main_window["caption"])
        expect(not main_window["minimize_box"] and not main_window["maximize_box"]
               and main_window["sysmenu"] and not main_window["thick_frame"],
               "a dialog border with a close box only: %s" % main_window)
        expect(found[103]["text"] == "#4711000815", "serial %r" % found[103]["text"])
        if case != "boxes":
            expect(found[105]["text"] == " FW-0111", "stick firmware %r" % found[105]["text"])

        # The window as the shared layout table has it, which the Qt window is built from too.
        desktop.probe("check-layout:main:LabelStickSnr:LabelStickFw:LabelFw")
        if case in SCALED:
            dpi, suffix = SCALED[case]
            expect(main_window["dpi"] == dpi, "the system dpi is %d, not %d" % (main_window["dpi"], dpi))
            scaled = {n: (l * dpi // 96, t * dpi // 96, w and w * dpi // 96, h and h * dpi // 96, text)
                      for n, (l, t, w, h, text) in MAIN.items()}
            for n, (l, t, w, h, text) in scaled.items():
                x, y, cw, ch = found[n]["rect"]
                expect(abs(x - l) <= 1 and abs(y - t) <= 1 and (w is None or (abs(cw - w) <= 1 and abs(ch - h) <= 1)),
                       "at %d dpi, control %d is at %s, not %s" % (dpi, n, found[n]["rect"], (l, t, w, h)))
            expect(main_window["outer"][3] == 190 * dpi // 96,
                   "outer height %d, not %d" % (main_window["outer"][3], 190 * dpi // 96))
            if dpi == 144:
                shoot(desktop, options.shots, "windows-main-window-150")
            # The logos are drawn from the pictures made for this scale, pixel for pixel, not
            # scaled up from the layout's (which blurs them).
            for window, picture in (("main", "logo-50"), ("info", "logo-127x101")):
                if window == "info":
                    desktop.probe("click:101", "wait-info:shown")
                bmp = os.path.join(folder, "%s-picture.bmp" % window)
                desktop.probe("shot-picture:%s:%s" % (window, wine.windows_path(bmp)))
                made = os.path.join(SOURCE, "ui_win32", "resources", "%s%s.bmp" % (picture, suffix))
                expect(contains_exactly(read_bmp(bmp), read_bmp(made)),
                       "at %d dpi, the %s window's logo is not %s as it was made" % (dpi, window, os.path.basename(made)))
            desktop.probe("close-info", "sleep:300", "close")
        elif case in ("layout", "layout-debug"):
            check_layout(main_window, MAIN, case)
            expect([c["id"] for c in main_window["controls"] if c["tabstop"]] == [108, 109, 113],
                   "the focus order Update, Ende, log")
            if case == "layout":
                expect(main_window["outer"][3] == 190, "outer height %d, not 190" % main_window["outer"][3])
                expect(not found[113]["visible"], "the log shows in normal mode")
                shoot(desktop, options.shots, "windows-main-window")
            else:
                expect(main_window["client"] == [366, 397], "client %s, not 366x397" % main_window["client"])
                expect(found[113]["visible"], "the log is hidden in debug mode")
                expect(found[113]["text"].split("\r\n")[0] == "Memo1", "the log's first line")
            # The logo: the stick read again and the info window shown modally.
            desktop.probe("click:101")
            info = desktop.probe("dump-info")[0]
            expect(info["caption"] == "Varo Info" and info["client"] == [369, 192],
                   "info window %s %s" % (info["caption"], info["client"]))
            check_layout(info, INFO, "info window")
            desktop.probe("check-layout:info:SerNbr")
            expect(controls(info)[209]["text"] == "Stick-ID: 4711000815 FW-0111",
                   "stick ID %r" % controls(info)[209]["text"])
            expect(all(c["parent"] == 201 for c in info["controls"] if c["id"] != 201),
                   "every control on the panel")
            if case == "layout":
                shoot(desktop, options.shots, "windows-info-window", "info")
            desktop.probe("close-info", "sleep:300", "close")
        elif case == "boxes":
            expect(found[105]["text"] == " FW-0113", "stick firmware %r" % found[105]["text"])
            desktop.probe("close")
        elif case == "update":
            # Before the run, the status line names the port the update writes to.
            # (The probe's arguments pass Wine's C locale: no umlaut in them.)
            # The label is painted at the run's next repaint point, which a loaded machine
            # may reach late: its colour is read a few times while the run goes on.
            lines = desktop.probe("wait-ready", "click:108", "wait-status-prefix:Port: " + com,
                                  "wait-status-prefix:Datentransfer l", "sleep:200", "colours:112",
                                  "sleep:500", "colours:112", "sleep:1000", "colours:112",
                                  "wait-status:Datentransfer abgeschlossen")
            port = lines[2]["status"]
            expect(port == "Port: %s (com)" % com, "the port line reads %r" % port)
            running = [line["colours"] for line in lines if "colours" in line]
            expect(any(GREEN in seen for seen in running),
                   "\"Datentransfer läuft\" is not green: %s" % running)
            colours, progress = desktop.probe("colours:112", "progress")
            expect(BLUE in colours["colours"] and RED not in colours["colours"],
                   "\"Datentransfer abgeschlossen\" is not blue: %s" % colours)
            expect(progress["progress"] == 99, "the progress bar ends at %d, not 99" % progress["progress"])
            after = controls(desktop.probe("dump-main")[0])
            log = after[113]["text"].split("\r\n")
            expect(log[0] == "Memo1", "the log's first line %r" % log[0])
            # One line for every frame sent and one for every acknowledgement.
            expect(log.count("block sent") >= PACKETS - 1 and log.count("Ackn received") >= PACKETS,
                   "the log lacks the frame lines:\n" + "\n".join(log[:40]))
            shoot(desktop, options.shots, "windows-main-window-debug")
            report = stick.report()
            expect(report["header_verified"] and report["booted"], "not verified: %s" % report)
            expect(report["packets"] == PACKETS, "%d packets" % report["packets"])
            desktop.probe("close")
        elif case == "double":
            desktop.probe("wait-ready", "dblclick:108", "sleep:1500", "return:108", "return:109",
                          "wait-status:Datentransfer abgeschlossen", "sleep:3000", "wait-main")
            report = stick.report()
            expect(report["booted"] and report["packets"] == PACKETS,
                   "one run of %d packets expected: %s" % (PACKETS, report))
            desktop.probe("close")
        elif case in ("close-during", "alt-f4-during"):
            # Closing during the run (asked by a program, or with Alt+F4 as the keyboard
            # sends it): the run goes on to its end, then a box tells how it ended, then the
            # program ends.
            close = (["close"] if case == "close-during" else
                     ["send:alt:down", "send:f4:down", "send:f4:up", "send:alt:up"])
            desktop.probe("wait-ready", "click:108", "sleep:2500", *close)
            box = desktop.probe("box:VAROKeyUpdate:ok")[0]
            expect('"Datentransfer abgeschlossen"' in box["text"], "the outcome box: %r" % box["text"])
            report = stick.report()
            expect(report["booted"] and report["packets"] == PACKETS, "the run was cut: %s" % report)
            wait_for_end("VAROKeyUpdate.exe", "the program did not end after the box")
        elif case == "refusal":
            desktop.probe("wait-ready", "click:108", "wait-status:Fehler")
            colours = desktop.probe("colours:112")[0]["colours"]
            expect(RED in colours, "\"Fehler\" is not red: %s" % colours)
            after = desktop.probe("dump-main")[0]
            notice = controls(after).get(115)
            expect(notice and notice["visible"] and "refused" in notice["text"],
                   "no reason below the controls: %s" % notice)
            expect(notice["rect"][1] >= 157, "the reason covers a control: %s" % notice["rect"])
            expect(after["outer"][3] > 190, "the window did not grow for the reason")
            shoot(desktop, options.shots, "windows-main-window-failed")
            desktop.probe("close")
            stick.stop()  # the report is written at its exit
            expect(not stick.report()["booted"], "a refused image was booted")
        elif case == "keyboard":
            # Update has the focus from the start, and Return presses it at once; Escape
            # does nothing (the window has no cancel button). After the run the window reads
            # the stick again through the stand-in and says what it found. Tab then walks
            # Update and Ende.
            lines = desktop.probe("focus", "key:escape", "sleep:300", "wait-ready", "focus",
                                  "key:return", "wait-status:Datentransfer abgeschlossen",
                                  "wait-notice:The stick now reports the new firmware: FW-0112")
            went = [line["focus"] for line in lines if "focus" in line]
            expect(went == [108, 108], "the focus at the start: %s" % went)
            found = controls(desktop.probe("dump-main")[0])
            expect(found[105]["text"] == " FW-0112",
                   "the stick label shows %r after the update" % found[105]["text"])
            expect(bridge.identifies_after_download() >= 1,
                   "the stick was not read again: %s" % bridge.calls)
            lines = desktop.probe("key:tab", "sleep:100", "focus", "key:tab", "sleep:100", "focus")
            went = [line["focus"] for line in lines if "focus" in line]
            expect(went == [109, 108], "Tab went %s" % went)
            # The info window: Return on "zurück", then Escape, close it.
            desktop.probe("click:101", "wait-info:shown", "key:return", "wait-info:hidden",
                          "click:101", "wait-info:shown", "key:escape", "wait-info:hidden")
            # F1 opens it too, as the logo has no place in the focus order.
            desktop.probe("key:f1", "wait-info:shown", "key:escape", "wait-info:hidden")
            desktop.probe("close")
            expect(stick.report()["booted"], "the update did not reach the stick")
        elif case == "other-firmware":
            # The stand-in keeps reporting FW-0111: the window asks it again and again for
            # 10 s, then says so, and the labels show it.
            desktop.probe("wait-ready", "click:108", "wait-status:Datentransfer abgeschlossen",
                          "wait-notice:The stick restarts with its new firmware",
                          "wait-notice:The stick reports the firmware FW-0111, not the new FW-0112")
            found = controls(desktop.probe("dump-main")[0])
            expect(found[105]["text"] == " FW-0111", "the stick label shows %r" % found[105]["text"])
            expect(bridge.identifies_after_download() >= 10,
                   "the stick was read again only %d times" % bridge.identifies_after_download())
            desktop.probe("close")
        elif case == "retry":
            # The notice stands while packet 5 goes again, and goes when the run goes on.
            desktop.probe("wait-ready", "click:108", "wait-notice:No answer to packet 5 of 123",
                          "wait-status:Datentransfer abgeschlossen")
            notice = controls(desktop.probe("dump-main")[0]).get(115)
            expect(notice and "No answer" not in notice["text"],
                   "the retry notice stayed: %s" % notice)
            desktop.probe("close")
        elif case == "no-converter":
            # No FTDI converter and no --port: the window says what to check in a window
            # user's words, at start-up and again after "Update"; no command-line options.
            for moment in ("start-up", "update"):
                if moment == "update":
                    desktop.probe("wait-ready", "click:108", "wait-status:Fehler")
                notice = controls(desktop.probe("dump-main")[0]).get(115)
                expect(notice and notice["visible"] and "Device Manager" in notice["text"]
                       and "USB cable" in notice["text"],
                       "%s: no window words for the missing converter: %s" % (moment, notice))
                expect("--" not in notice["text"] and "varokeyupdate-cli" not in notice["text"],
                       "%s: the notice gives command-line advice: %r" % (moment, notice["text"]))
            desktop.probe("close")
        else:
            fail("unknown case " + case)
        print("PASSED: " + case)
    finally:
        if desktop:
            desktop.close()
        if private:
            subprocess.run(["wineserver", "-k"], env=private, capture_output=True)
        if case in SCALED:
            set_dpi(wine, 96)
        if link and os.path.lexists(link):
            os.unlink(link)
        if stick:
            stick.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
