#!/usr/bin/env python3
"""The Windows program end to end under wine64, against the virtual stick running natively.

The virtual stick (varokey-stick-sim, from the Linux build) sits behind a pseudo-terminal.
Wine maps a COM port to a device file through a link in its prefix's dosdevices folder, so
COMn of the Windows program is that pseudo-terminal. The stand-in KORVADLL.DLL reaches the
virtual stick's control socket over loopback TCP, through a bridge this script keeps, since
Windows code under Wine has no Unix domain sockets.

    wine_cli_test.py --build DIR --sim PROGRAM --com N CASE
"""

import argparse
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


# Options that make the program answer and end without opening a port or switching the stick.
QUESTIONS = {"--list", "--info", "--version", "--history"}


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def shown(rc, out, err):
    """What a failed check prints of a run: its exit status and both outputs."""
    return ("exit status %d" % rc, "stdout:\n" + out, "stderr:\n" + err)


def expect(condition, message, *context):
    if not condition:
        for text in context:
            print(text)
        fail(message)


class ControlBridge:
    """Loopback TCP to the virtual stick's Unix socket, one connection each way per call."""

    def __init__(self, socket_path):
        self.socket_path = socket_path
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._relay, args=(client,), daemon=True).start()

    def _relay(self, client):
        try:
            stick = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            stick.connect(self.socket_path)
        except OSError:
            client.close()  # no virtual stick: the stand-in reports no stick
            return

        def pump(source, target):
            try:
                while True:
                    data = source.recv(4096)
                    if not data:
                        break
                    target.sendall(data)
            except OSError:
                pass
            for end in (source, target):
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        threading.Thread(target=pump, args=(stick, client), daemon=True).start()
        pump(client, stick)


class VirtualStick:
    def __init__(self, program, folder, args):
        self.socket_path = os.path.join(folder, "stick.sock")
        self.report_path = os.path.join(folder, "report.json")
        path_file = os.path.join(folder, "pty")
        self.process = subprocess.Popen(
            [program, "--socket", self.socket_path, "--path-file", path_file,
             "--report", self.report_path, "--verbose"] + args,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
        # Its log, each line with the time it came: the last one tells when the line closed.
        self.log = []
        threading.Thread(target=self._read_log, daemon=True).start()
        deadline = time.monotonic() + 10
        while not os.path.exists(path_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                time.sleep(0.2)
                fail("the virtual stick did not start: " + "".join(l for _, l in self.log))
            time.sleep(0.02)
        with open(path_file) as f:
            self.pty = f.read().strip()

    def _read_log(self):
        for line in self.process.stderr:
            self.log.append((time.monotonic(), line))

    def report(self):
        """The virtual stick's own account, written when it ends."""
        self.stop()
        with open(self.report_path) as f:
            return json.load(f)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()


class Wine:
    def __init__(self, build):
        self.build = build = os.path.abspath(build)
        self.run_script = os.path.join(build, "wine-run")
        self.prefix = os.path.join(build, "wineprefix")
        self.bin = os.path.join(build, "bin")
        self.env = dict(os.environ, LANG="C", NO_COLOR="1")

    def windows_path(self, path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def map_com(self, number, device):
        dosdevices = os.path.join(self.prefix, "dosdevices")
        if not os.path.isdir(dosdevices):
            # The prefix is made on first use; a program that needs no port makes it.
            self.run(["varokeyupdate-cli.exe", "--version"], timeout=300)
        link = os.path.join(dosdevices, "com%d" % number)
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(device, link)
        return link

    def history_lines(self, com):
        """The history's lines of updates on `com`. Wine's %LOCALAPPDATA% is the prefix's
        own, shared by the tests, which use a COM number each."""
        lines = []
        for history in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*", "AppData",
                                              "Local", "VAROKeyUpdate", "history")):
            with open(history, errors="replace") as f:
                lines += [l for l in f if "\t" + com + "\t" in l]
        return lines

    def start(self, args, extra_env=None):
        """The program running, with the time each line of its standard output came."""
        env = dict(self.env)
        env.update(extra_env or {})
        command = [self.run_script, os.path.join(self.bin, args[0])] + args[1:]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=env, errors="replace")
        lines, errors = [], []

        def read(stream, into):
            for line in stream:
                into.append((time.monotonic(), line))

        readers = [threading.Thread(target=read, args=(process.stdout, lines), daemon=True),
                   threading.Thread(target=read, args=(process.stderr, errors), daemon=True)]
        for reader in readers:
            reader.start()
        return process, lines, errors, readers

    def registry_prefix(self, folder):
        """A prefix of its own whose registry the test may change: copies of the build
        prefix's registry files, its drive C shared. Returns the environment that runs
        Wine in it."""
        prefix = os.path.join(folder, "prefix")
        os.makedirs(os.path.join(prefix, "dosdevices"))
        for name in (".update-timestamp", "system.reg", "user.reg", "userdef.reg"):
            shutil.copy2(os.path.join(self.prefix, name), prefix)
        os.symlink(os.path.join(self.prefix, "drive_c"), os.path.join(prefix, "drive_c"))
        os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
        os.symlink("/", os.path.join(prefix, "dosdevices", "z:"))
        return dict(self.env, WINEPREFIX=prefix, WINEDEBUG="-all",
                    WINEDLLOVERRIDES="mscoree,mshtml=")

    def wine_program(self):
        """The wine64 that wine-run starts."""
        with open(self.run_script) as f:
            return re.search(r'exec "([^"]+)"', f.read()).group(1)

    def servers(self):
        """The process ids of the Wine servers of this build's prefix."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if b"wineserver" not in f.read().split(b"\0")[0]:
                        continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if b"WINEPREFIX=" + self.prefix.encode() in f.read().split(b"\0"):
                        found.append(int(pid))
            except OSError:
                pass
        return found

    def run(self, args, extra_env=None, timeout=120, stdin="", cwd=None, retried=False):
        env = dict(self.env)
        env.update(extra_env or {})
        command = [self.run_script, os.path.join(self.bin, args[0])] + args[1:]
        servers = self.servers()
        started = time.monotonic()
        done = subprocess.run(command, input=stdin, capture_output=True, text=True, env=env,
                              timeout=timeout, errors="replace", cwd=cwd)
        if not done.stdout and not done.stderr:
            # Every run of our program says something, on every path. Silence is what a
            # process shows when Wine's server ends it from outside (as wineserver -k does:
            # exit status 0 or 1, or death by a signal, and nothing written); it is not an
            # answer of the program.
            self._report_silence(args, done.returncode, servers)
            # A question that changes nothing is asked once more, and its answer checked as
            # the first would have been; an update is never repeated.
            if QUESTIONS & set(args) and not retried:
                return self.run(args, extra_env, timeout, stdin, cwd, retried=True)
        return done.returncode, done.stdout, done.stderr, time.monotonic() - started

    def _report_silence(self, args, rc, servers_before):
        """A run that wrote nothing: its exit status, the prefix's Wine servers before and
        after it, and the server's last complaints (wine_session.sh keeps them)."""
        print("note: %s wrote nothing (exit status %d); the prefix's Wine server was %s "
              "before and is %s after" % (" ".join(args), rc, servers_before or "none",
                                          self.servers() or "none"))
        try:
            with open(self.prefix + ".server.log", errors="replace") as f:
                complaints = f.read().splitlines()[-10:]
        except OSError:
            complaints = []
        if complaints:
            print("the Wine server's last messages:\n  " + "\n  ".join(complaints))


def wait_for_progress(process, lines, text):
    """Waits (60 s at most) until a running program has printed `text`."""
    deadline = time.monotonic() + 60
    while not any(text in line for _, line in lines):
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            fail("the update did not reach %r: %s" % (text, "".join(l for _, l in lines)))
        time.sleep(0.02)


def wait_for_end(process, lines, errors, readers, timeout, what):
    """A started program's exit status and its whole output, once it has ended; `what`
    fails the test when it does not end within `timeout` seconds."""
    try:
        rc = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        fail(what)
    for reader in readers:
        reader.join(5)
    return rc, "".join(line for _, line in lines), "".join(line for _, line in errors)


def ftd2xx_beside_program(build, folder):
    """A copy of the program (with the stick library's helper) and the stand-in FTD2XX.DLL in
    its folder, where the program looks for FTDI's DLL by its default name (the program is
    linked statically)."""
    app = os.path.join(folder, "app")
    os.mkdir(app)
    shutil.copy(os.path.join(build, "bin", "varokeyupdate-cli.exe"), app)
    shutil.copy(os.path.join(build, "bin", "varokey-stick-host64.exe"), app)
    shutil.copy(os.path.join(build, "standins", "FTD2XX.DLL"), app)
    return os.path.join(app, "varokeyupdate-cli.exe")


def register_ftdi_port(wine64, env, com, serial):
    """An FTDI converter's COM port as FTDI's driver enters it in the registry, so that
    Wine's own SetupAPI lists it with its USB serial number."""
    key = ("HKLM\\System\\CurrentControlSet\\Enum\\FTDIBUS\\"
           "VID_0403+PID_6001+%sA\\0000" % serial)
    for subkey, name, value in (
            ("", "ClassGUID", "{4d36e978-e325-11ce-bfc1-08002be10318}"),
            ("", "FriendlyName", "USB Serial Port (%s)" % com),
            ("\\Device Parameters", "PortName", com)):
        # Without the output pipes: Wine's own processes, which the first program starts,
        # keep them open as long as the prefix's server runs.
        subprocess.run([wine64, "reg", "add", key + subkey, "/v", name, "/t", "REG_SZ", "/d",
                        value, "/f"], env=env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def run_in(wine64, env, program, args, timeout=120):
    """A program run in a prefix of the test's own: exit status, standard output and error."""
    done = subprocess.run([wine64, program] + args, env=env, capture_output=True, text=True,
                          errors="replace", timeout=timeout)
    return done.returncode, done.stdout, done.stderr


def start_in(wine64, env, program, args):
    """The same, running: the process and the lines of its standard output as they come."""
    process = subprocess.Popen([wine64, program] + args, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               errors="replace")
    lines = []

    def read():
        for line in process.stdout:
            lines.append((time.monotonic(), line))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    return process, lines, reader


def own_processes(marker):
    """The Wine processes of one test run: those whose environment holds `marker`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if marker.encode() not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                found.append((int(pid), f.read().split(b"\0")[0].decode(errors="replace")))
        except OSError:
            pass
    return found


def helpers(marker):
    return [p for p in own_processes(marker) if "varokey-stick-host" in p[1]]


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


# The stand-in KORVADLL.DLL that misbehaves on request (VAROKEY_STANDIN_FAULT): what each
# fault of getSerialNumber must show. Every one fails the query, and the program goes on to
# "kein VaroStick" with exit status 1.
LIBRARY_FAULTS = [
    ("access-violation", "crashed (exception 0xC0000005, an access violation) in getSerialNumber"),
    ("stack-overflow", "crashed (exception 0xC00000FD, a stack overflow) in getSerialNumber"),
    ("abort", "crashed (exception 0xC0000409, abort()"),
    ("msvc-exception", "crashed (exception 0xE06D7363, a C++ exception of Microsoft's compiler)"),
    ("throw", "threw an exception in getSerialNumber, so the call failed; the program goes on. "
              "Its text: \"Zugriff verweigert?[2J?FAKE LINE\""),
    ("exit", "ended its helper program (exit status 7) in getSerialNumber"),
    # The DLL starts a process that inherits its handles and lives 20 s, then crashes: the
    # program watches the helper, not the pipe, and the job ends the process it started.
    ("child-then-crash", "crashed (exception 0xC0000005, an access violation) in getSerialNumber"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the Windows build tree")
    parser.add_argument("--sim", required=True, help="varokey-stick-sim of the Linux build")
    parser.add_argument("--com", type=int, required=True, help="the COM number to map")
    parser.add_argument("--stick-dll", help="KORVADLL.DLL to use (default: the stand-in)")
    parser.add_argument("case")
    options = parser.parse_args()

    if not os.access(options.sim, os.X_OK):
        print("SKIPPED: no virtual stick at %s (build the default preset first)" % options.sim)
        sys.exit(77)
    options.build = os.path.abspath(options.build)
    wine = Wine(options.build)
    folder = tempfile.mkdtemp(prefix="varokey-wine-")
    stick = None
    com = "COM%d" % options.com
    dll = options.stick_dll or os.path.join(options.build, "standins", "KORVADLL.DLL")
    link = None
    try:
        sim_args = {
            "clean": [],
            "refusal": ["--reject-all"],
            "late": ["--late", "5"],
            "lost-line": ["--close-after", "20"],
            "info": [],
            "d2xx": [],
            "default-way": [],
        }.get(options.case, [])
        stick = VirtualStick(options.sim, folder, sim_args)
        bridge = ControlBridge(stick.socket_path)
        link = wine.map_com(options.com, stick.pty)
        env = {"VAROKEY_STANDIN_CONTROL": "127.0.0.1:%d" % bridge.port}
        update = ["varokeyupdate-cli.exe", "--port", com, "--stick-library",
                  wine.windows_path(dll), "--yes"]

        if options.case == "clean":
            before = wine.history_lines(com)
            rc, out, err, _ = wine.run(update, env)
            context = shown(rc, out, err)
            expect(rc == 0, "exit status %d, not 0" % rc, *context)
            expect("Datentransfer abgeschlossen" in out, "no \"Datentransfer abgeschlossen\"", *context)
            expect("#4711000815" in out, "the stick's serial number is not shown", *context)
            report = stick.report()
            expect(report["header_verified"] and report["booted"],
                   "the virtual stick did not verify and boot the image: %s" % report)
            expect(report["firmware"] == " FW-0112", "the stick runs %r" % report["firmware"])
            lines = wine.history_lines(com)
            expect(len(lines) == len(before) + 1 and "Datentransfer abgeschlossen" in lines[-1],
                   "the history under %LOCALAPPDATA%\\VAROKeyUpdate has no new line for the "
                   "update on " + com)
        elif options.case == "refusal":
            rc, out, err, _ = wine.run(update, env)
            context = shown(rc, out, err)
            expect(rc == 1, "exit status %d, not 1" % rc, *context)
            expect("Fehler" in out, "no \"Fehler\"", *context)
            expect("refused" in err or "rejected" in err, "the reason is not named", *context)
            expect(not stick.report()["booted"], "a refused image was booted")
        elif options.case == "late":
            rc, out, err, _ = wine.run(update, env)
            context = shown(rc, out, err)
            expect(rc == 0, "exit status %d, not 0" % rc, *context)
            report = stick.report()
            expect(report["booted"] and report["resends"] >= 1,
                   "a late answer should cost one resend and still end in a booted image: %s"
                   % report)
        elif options.case == "lost-line":
            process, lines, errors, readers = wine.start(update, env)
            rc, out, err = wait_for_end(process, lines, errors, readers, 120,
                                        "the program did not end after the line was lost")
            context = shown(rc, out, err) + (
                "virtual stick:\n" + "".join(l for _, l in stick.log[-5:]),)
            expect(rc == 1, "exit status %d, not 1" % rc, *context)
            failed_at = [t for t, line in lines if "Fehler" in line]
            expect(failed_at, "no \"Fehler\"", *context)
            expect("Lost the connection on the COM port " + com in err,
                   "the lost line is not named", *context)
            # The virtual stick logs the last packet it took before it closes the line.
            expect(stick.log, "the virtual stick logged nothing", *context)
            closed = stick.log[-1][0]
            expect(failed_at[0] - closed < 2.0,
                   "\"Fehler\" came %.2f s after the line closed" % (failed_at[0] - closed),
                   *context)
        elif options.case == "interrupt":
            # Ctrl+C in the terminal Wine runs in: Wine turns SIGINT into the console's
            # CTRL_C_EVENT, as Windows's console does for the key. The run ends through its
            # failure state and leaves the stick in its boot loader, with exit status 130.
            before = wine.history_lines(com)
            process, lines, errors, readers = wine.start(update, env)
            wait_for_progress(process, lines, "Fortschritt: 10%")
            process.send_signal(signal.SIGINT)
            rc, out, err = wait_for_end(process, lines, errors, readers, 10,
                                        "the program did not end within 10 s of Ctrl+C")
            context = shown(rc, out, err)
            expect(rc == 130, "exit status %d, not 130" % rc, *context)
            expect("Status: Fehler" in out and "Datentransfer abgeschlossen" not in out,
                   "the stopped run did not end in \"Fehler\"", *context)
            expect("The update was stopped at packet" in err and "boot loader" in err,
                   "the stop and what it leaves are not named", *context)
            report = stick.report()
            expect(not report["booted"] and report["download_mode"]
                   and not report["header_received"],
                   "a stopped update went on to the header or the reboot: %s" % report)
            lines = wine.history_lines(com)
            expect(len(lines) == len(before) + 1 and "stopped" in lines[-1],
                   "the history has no line for the stopped update on " + com, *lines[-1:])
        elif options.case == "bad-port":
            # A COM number that names nothing: the port, Windows's reason and the fix.
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--port", "COM99", "--yes",
                                        "--stick-library", wine.windows_path(dll)], env)
            context = shown(rc, out, err)
            expect(rc == 1, "exit status %d, not 1" % rc, *context)
            expect("Cannot open the COM port COM99" in err and "(error 2)" in err
                   and "the COM number is wrong" in err,
                   "the missing port, Windows's reason or the fix is not named", *context)
            # A port another program holds: the second program ends before it writes, and
            # the first one's update goes on undisturbed.
            process, lines, errors, readers = wine.start(update, env)
            wait_for_progress(process, lines, "Fortschritt: 10%")
            rc, out, err, _ = wine.run(update, env)
            context = shown(rc, out, err)
            expect(rc == 1, "the second program's exit status is %d, not 1" % rc, *context)
            expect("Cannot open the COM port " + com in err and "Another program holds" in err,
                   "the busy port and the usual fix are not named", *context)
            expect("Datentransfer" not in out, "the second program began a transfer", *context)
            first, first_out, first_err = wait_for_end(process, lines, errors, readers, 120,
                                                       "the first update did not end")
            expect(first == 0 and "Datentransfer abgeschlossen" in first_out,
                   "the first update was disturbed (exit status %d)" % first, first_out,
                   first_err)
            report = stick.report()
            expect(report["booted"] and report["resends"] == 0,
                   "the virtual stick saw more than one update's packets: %s" % report)
        elif options.case == "info":
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--info", "--stick-library",
                                        wine.windows_path(dll)], env)
            context = shown(rc, out, err)
            expect(rc == 0, "exit status %d, not 0" % rc, *context)
            expect("#4711000815" in out and "FW-0111" in out, "the identity is not shown", *context)
            expect("FW-0112" in out, "the built-in firmware is not shown", *context)
            expect(not stick.report()["download_mode"], "--info switched the stick")
            # A usage error is exit status 2, with a JSON error when JSON was asked for.
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--json", "--bogus"], env)
            context = shown(rc, out, err)
            expect(rc == 2, "exit status %d, not 2" % rc, *context)
            expect(out.startswith('{"type":"error","message":"varokeyupdate-cli: unknown option')
                   and out.rstrip().endswith('"exit":2}'),
                   "no JSON error for the usage error", *context)
        elif options.case == "plain-names":
            # The same calls exported without the underscore are taken as well.
            plain = os.path.join(options.build, "standins", "plain", "KORVADLL.DLL")
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--info", "--stick-library",
                                        wine.windows_path(plain)], env)
            expect(rc == 0 and "#4711000815" in out, "the plain names were not taken",
                   *shown(rc, out, err))
        elif options.case == "wrong-bitness":
            # The 32-bit DLL for the 64-bit program: the 64-bit program would run it in the
            # 32-bit helper, which this test build does not have beside it; that is named.
            other = glob.glob(os.path.join(options.build, "standins", "win*", "KORVADLL.DLL"))
            expect(other, "no stand-in of the other bitness was built")
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--info", "--stick-library",
                                        wine.windows_path(other[0])], env)
            context = shown(rc, out, err)
            expect(rc == 1 and "kein VaroStick" in err, "a foreign DLL gave a stick", *context)
            expect("is a 32-bit DLL, which only the helper program varokey-stick-host32.exe "
                   "can load, and that is not in the program's folder" in err,
                   "the missing 32-bit helper is not named", *context)
        elif options.case == "other-bitness-helper":
            # The 64-bit program with the maker's kind of DLL, a 32-bit one, and the 32-bit
            # helper of the 32-bit build beside it, as a 64-bit program for users would be
            # shipped: the DLL is loaded in the 32-bit helper. Needs a kernel and a Wine that
            # run 32-bit code, which build machines may lack.
            helper32 = os.path.join(os.path.dirname(options.build), "windows-x86", "bin",
                                    "varokey-stick-host32.exe")
            if not os.path.exists(helper32):
                print("SKIPPED: no 32-bit helper at %s (build the windows-x86 preset)" % helper32)
                sys.exit(77)
            try:
                runs32 = subprocess.run(["/usr/lib/wine/wine", "--version"],
                                        capture_output=True).returncode == 0
            except OSError:  # no wine32, or a kernel that runs no 32-bit code
                runs32 = False
            if not runs32:
                print("SKIPPED: this machine runs no 32-bit Wine (/usr/lib/wine/wine)")
                sys.exit(77)
            app = os.path.join(folder, "app")
            os.mkdir(app)
            for path in (os.path.join(options.build, "bin", "varokeyupdate-cli.exe"),
                         os.path.join(options.build, "bin", "varokey-stick-host64.exe"),
                         helper32,
                         os.path.join(options.build, "standins", "win32", "KORVADLL.DLL")):
                shutil.copy(path, app)
            loaded_by = os.path.join(folder, "loaded-by")
            rc, out, err, _ = wine.run([os.path.join(app, "varokeyupdate-cli.exe"), "--info"],
                                       dict(env, VAROKEY_STANDIN_LOADED_BY=wine.windows_path(loaded_by)))
            context = shown(rc, out, err)
            expect(rc == 0 and "#4711000815" in out, "the 32-bit DLL gave no stick", *context)
            with open(loaded_by, errors="replace") as f:
                loaders = f.read().split()
            expect(loaders and all(l.endswith("\\varokey-stick-host32.exe") for l in loaders),
                   "the DLL was not loaded by the 32-bit helper: %s" % loaders, *context)
        elif options.case == "read-again":
            # After "Datentransfer abgeschlossen" the stick is read again: a library that
            # still names the old firmware is exit status 3, one that names another stick
            # 4, with both serial numbers said and kept in the history.
            faults = wine.windows_path(os.path.join(options.build, "standins", "faults",
                                                    "KORVADLL.DLL"))
            again = ["varokeyupdate-cli.exe", "--port", com, "--stick-library", faults, "--yes"]
            rc, out, err, _ = wine.run(
                again, dict(env, VAROKEY_STANDIN_FAULT="getSerialNumber:old-firmware-after-switch"))
            context = shown(rc, out, err)
            expect(rc == 3, "exit status %d, not 3" % rc, *context)
            expect("Datentransfer abgeschlossen" in out
                   and "reports the firmware FW-0111, not the new FW-0112" in out,
                   "the other firmware is not said", *context)
            rc, out, err, _ = wine.run(
                again, dict(env, VAROKEY_STANDIN_FAULT="getSerialNumber:other-stick-after-switch"))
            context = shown(rc, out, err)
            expect(rc == 4, "exit status %d, not 4" % rc, *context)
            expect("the stick written had the serial number #4711000815, the one that answers "
                   "has #9999999999" in err, "another stick is not named", *context)
            lines = wine.history_lines(com)
            expect(lines and lines[-1].split("\t")[2] == "#4711000815"
                   and lines[-1].split("\t")[8] == "#9999999999",
                   "the history does not keep both serial numbers", *lines[-1:])
        elif options.case == "serial-card":
            # A COM port that Windows lists as a serial card's, not an FTDI converter's: it
            # is named for what it is before the first question, and not refused. In a
            # prefix of its own, with the port on the virtual stick's pty.
            private = wine.registry_prefix(folder)
            os.symlink(stick.pty, os.path.join(private["WINEPREFIX"], "dosdevices",
                                               com.lower()))
            wine64 = wine.wine_program()
            key = "HKLM\\System\\CurrentControlSet\\Enum\\ACPI\\PNP0501\\1"
            try:
                for subkey, name, value in (
                        ("", "ClassGUID", "{4d36e978-e325-11ce-bfc1-08002be10318}"),
                        ("", "FriendlyName", "Communications Port (%s)" % com),
                        ("\\Device Parameters", "PortName", com)):
                    subprocess.run([wine64, "reg", "add", key + subkey, "/v", name, "/t",
                                    "REG_SZ", "/d", value, "/f"], env=private, check=True,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=120)
                # Without --yes and a terminal the program ends at the conditions, after
                # the note.
                done = subprocess.run([wine64, os.path.join(wine.bin, "varokeyupdate-cli.exe"),
                                       "--port", com, "--stick-library", wine.windows_path(dll)],
                                      env=dict(private, **env), capture_output=True, text=True,
                                      errors="replace", timeout=120, stdin=subprocess.DEVNULL)
            finally:
                subprocess.run(["wineserver", "-k"], env=private, capture_output=True)
            context = shown(done.returncode, done.stdout, done.stderr)
            expect(done.returncode == 1, "exit status %d, not 1" % done.returncode, *context)
            note = ("The COM port %s belongs to Communications Port (%s), which Windows does "
                    "not show as an FTDI converter" % (com, com))
            expect(note in done.stderr, "the serial card's port is not named as such", *context)
            expect(done.stderr.find(note) < done.stderr.find("conditions were not accepted"),
                   "the note came after the first question", *context)
        elif options.case == "library-faults":
            # A DLL that crashes in every way Windows knows, throws, or ends its process: the
            # helper ends, the program names how, without Windows's error box or Wine's crash
            # dump, and goes on to "kein VaroStick"; nothing of the helper is left.
            faults = os.path.join(options.build, "standins", "faults", "KORVADLL.DLL")
            for fault, expected in LIBRARY_FAULTS:
                marker = "VAROKEY_TEST_RUN=%s-%d" % (fault, os.getpid())
                name, value = marker.split("=")
                rc, out, err, took = wine.run(
                    ["varokeyupdate-cli.exe", "--info", "--stick-library",
                     wine.windows_path(faults)],
                    dict(env, VAROKEY_STANDIN_FAULT="getSerialNumber:" + fault, **{name: value}),
                    timeout=60)
                context = ("fault " + fault,) + shown(rc, out, err)
                expect(rc == 1 and "kein VaroStick" in err, "no \"kein VaroStick\" with exit 1",
                       *context)
                expect(expected in err, "the failure is not named as %r" % expected, *context)
                expect("\x1b" not in err and "Unhandled" not in err and "wine:" not in err,
                       "raw control characters or Wine's crash report", *context)
                expect(took < 20, "the program took %.1f s" % took, *context)
                expect(wait_until(lambda: not own_processes(marker), 5),
                       "processes of the run are left: %s" % own_processes(marker), *context)
            # A DLL that prints without pause: a few of its lines on standard error, made
            # harmless, and a count of the rest; standard output stays the program's own.
            rc, out, err, took = wine.run(
                ["varokeyupdate-cli.exe", "--info", "--json", "--stick-library",
                 wine.windows_path(faults)],
                dict(env, VAROKEY_STANDIN_FAULT="getSerialNumber:chatty"), timeout=120)
            context = ("fault chatty",) + shown(rc, out[:2000], err[:3000])
            printed = [l for l in err.splitlines() if l.startswith("stick library: ")]
            expect(rc == 0 and '"stick_found":true' in out, "the chatty DLL found no stick",
                   *context)
            expect(len(printed) == 21 and len(err) < 10000,
                   "%d lines of the DLL's output, %d bytes on standard error"
                   % (len(printed), len(err)), *context)
            expect("stick library: ?[2Jline 0 of the library?" in printed
                   and "not shown" in printed[-1] and "\x1b" not in err,
                   "the DLL's output is not cut and made harmless", *context)
            expect(all(line.startswith("{") for line in out.splitlines()),
                   "the DLL's output reached standard output", *context)
        elif options.case == "library-hang":
            # getSerialNumber never returns. Ctrl+C ends the program with 130 and the helper
            # with it; a program that is killed (what closing Wine's
            # console does) takes the helper with it too.
            faults = os.path.join(options.build, "standins", "faults", "KORVADLL.DLL")
            info = ["varokeyupdate-cli.exe", "--info", "--stick-library", wine.windows_path(faults)]
            for ending in ("ctrl-c", "killed"):
                marker = "VAROKEY_TEST_RUN=hang-%s-%d" % (ending, os.getpid())
                name, value = marker.split("=")
                process, lines, errors, readers = wine.start(
                    info, dict(env, VAROKEY_STANDIN_FAULT="getSerialNumber:hang", **{name: value}))
                expect(wait_until(lambda: helpers(marker), 60), "no helper was started")
                time.sleep(0.5)  # the call is under way
                started = time.monotonic()
                if ending == "ctrl-c":
                    process.send_signal(signal.SIGINT)
                    ended = wait_until(lambda: process.poll() is not None, 10)
                    took = time.monotonic() - started
                    rc, out, err = wait_for_end(process, lines, errors, readers, 1,
                                                "the program did not end within 10 s of Ctrl+C")
                    expect(ended, "the program did not end within 10 s of Ctrl+C")
                    print("Ctrl+C ended the program after %.2f s" % took)
                    context = shown(rc, out, err)
                    expect(rc == 130, "exit status %d, not 130" % rc, *context)
                    # Within a second on a quiet machine; the bound leaves room for a busy one
                    # and still tells a stop from a wait for the library.
                    expect(took < 5.0, "Ctrl+C took %.2f s" % took, *context)
                    expect("The call getSerialNumber of the stick library was stopped" in err,
                           "the stop is not named", *context)
                else:
                    process.kill()
                    process.wait()
                expect(wait_until(lambda: not helpers(marker), 2),
                       "the helper outlived the program (%s): %s" % (ending, helpers(marker)))
        elif options.case == "planted":
            # A KORVADLL.DLL in the current folder is never loaded: the program's folder has
            # none, so no stick is found although the one in the current folder would answer.
            planted = os.path.join(folder, "KORVADLL.DLL")
            shutil.copy(dll, planted)
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--info"], env, cwd=folder)
            context = shown(rc, out, err)
            expect(rc == 1 and "#4711000815" not in out, "the planted DLL was loaded", *context)
            expect("never the current directory" in err, "the search is not explained", *context)
            # Named with --stick-library, the same DLL is the user's choice and is loaded.
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--info", "--stick-library",
                                        "KORVADLL.DLL"], env, cwd=folder)
            expect(rc == 1, "a bare name given with --stick-library was looked for in the "
                   "current folder", *shown(rc, out, err))
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--info", "--stick-library",
                                        ".\\KORVADLL.DLL"], env, cwd=folder)
            expect(rc == 0 and "#4711000815" in out, "a path given with --stick-library was "
                   "not loaded", *shown(rc, out, err))
        elif options.case == "d2xx":
            # FTD2XX.DLL in the program's folder, found by its default name. The converter has
            # a latency timer of 9 ms at open, so that the value restored at close is the one
            # read, not the factory's 16 ms.
            program = ftd2xx_beside_program(options.build, folder)
            log = os.path.join(folder, "ftdi.log")
            ftdi = dict(env, VAROKEY_STANDIN_FTDI_DEVICES="VK100001=" + com,
                        VAROKEY_STANDIN_FTDI_LATENCY="9",
                        VAROKEY_STANDIN_FTDI_LOG=wine.windows_path(log))
            rc, out, err, _ = wine.run([program, "--backend", "d2xx"] + update[3:], ftdi)
            context = shown(rc, out, err)
            expect(rc == 0, "exit status %d, not 0" % rc, *context)
            expect("Datentransfer abgeschlossen" in out, "no \"Datentransfer abgeschlossen\"",
                   *context)
            report = stick.report()
            expect(report["header_verified"] and report["booted"],
                   "the virtual stick did not verify and boot the image: %s" % report)
            with open(log) as f:
                settings = f.read().split("\n")
            context += ("converter settings:\n" + "\n".join(settings),)
            expect("latency 2" in settings and "event 0x01 1" in settings,
                   "the latency timer of 2 ms and the event character 0x01 were not set",
                   *context)
            expect("close latency 9" in settings and "close event 0x00 0" in settings,
                   "the converter was not left as it was found", *context)
        elif options.case == "d2xx-list":
            # Wine has no FTDI converter: the COM backend lists none, and the d2xx backend
            # (no FTD2XX.DLL beside the program) says it cannot be used.
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--list"], env)
            context = shown(rc, out, err)
            expect(rc == 1 and "No FTDI converter found" in err,
                   "--list without converters did not say so", *context)
            expect("d2xx: not available" in out and "FTD2XX.DLL" in out,
                   "the missing FTD2XX.DLL is not named", *context)
            # An FTDI port as FTDI's driver enters it in the registry: Wine's own SetupAPI
            # lists it, in a prefix of its own so that no other test sees it.
            private = wine.registry_prefix(folder)
            wine64 = wine.wine_program()
            try:
                register_ftdi_port(wine64, private, com, "VK200001")
                listing = run_in(wine64, private, os.path.join(wine.bin, "varokeyupdate-cli.exe"),
                                 ["--list"])
            finally:
                subprocess.run(["wineserver", "-k"], env=private, capture_output=True)
            listed = [line.split() for line in listing[1].splitlines()]
            expect(listing[0] == 0 and ["com", com, "VK200001"] in [line[:3] for line in listed],
                   "the FTDI port in the registry is not listed with its COM name and USB "
                   "serial number", *shown(*listing))
            # Two converters through the stand-in: the first on a COM port with nothing
            # behind it, the second on the virtual stick.
            standin = wine.windows_path(os.path.join(options.build, "standins", "FTD2XX.DLL"))
            two = dict(env, VAROKEY_STANDIN_FTDI_DEVICES="VK100001=COM%d,VK100002=%s"
                       % (options.com + 50, com))
            d2xx = ["varokeyupdate-cli.exe", "--backend", "d2xx", "--d2xx-library", standin]
            rc, out, err, _ = wine.run(d2xx + ["--list"], two)
            context = shown(rc, out, err)
            expect(rc == 0 and "VK100001" in out and "VK100002" in out,
                   "the two converters are not listed with their serial numbers", *context)
            rc, out, err, _ = wine.run(d2xx + update[3:], two)
            context = shown(rc, out, err)
            expect(rc == 2 and "VK100001" in err and "VK100002" in err,
                   "without --port the program did not refuse with exit status 2 and name "
                   "both converters", *context)
            # A COM name is no USB serial number: the COM backend is named instead.
            rc, out, err, _ = wine.run(d2xx + update[1:], two)
            context = shown(rc, out, err)
            expect(rc == 1 and "Use --backend com for a serial port" in err,
                   "--port %s was taken for a USB serial number, or not with exit status 1"
                   % com, *context)
            rc, out, err, _ = wine.run(d2xx + ["--port", "VK100002"] + update[3:], two)
            context = shown(rc, out, err)
            expect(rc == 0 and "Datentransfer abgeschlossen" in out,
                   "--port VK100002 did not update through the second converter", *context)
            expect(stick.report()["booted"], "the virtual stick did not boot the image")
        elif options.case == "default-way":
            # Without --backend: FTDI's FTD2XX.DLL where it reaches the chosen converter,
            # with the converter's latency timer lowered and put back, else its COM port,
            # with the reason in the log (--verbose prints it).
            verbose = update + ["--verbose"]
            # No FTD2XX.DLL in the program's folder or Wine's system folder.
            rc, out, err, _ = wine.run(verbose, env)
            context = shown(rc, out, err)
            expect(rc == 0 and "Datentransfer abgeschlossen" in out, "the update through the "
                   "COM port did not end in \"Datentransfer abgeschlossen\"", *context)
            expect("Not through the d2xx backend: FTDI's D2XX library FTD2XX.DLL could not be "
                   "loaded" in out and com + " through the com backend" in out,
                   "the log does not say that the COM port was taken, and why", *context)
            # The converter on COMn in Windows's list of FTDI devices, as FTDI's driver
            # enters it, in a prefix of the test's own; FTD2XX.DLL beside the program knows
            # it by its USB serial number and has its latency timer at 9 ms.
            private = wine.registry_prefix(folder)
            os.symlink(stick.pty, os.path.join(private["WINEPREFIX"], "dosdevices", com.lower()))
            wine64 = wine.wine_program()
            program = ftd2xx_beside_program(options.build, folder)
            log = os.path.join(folder, "ftdi.log")
            ftdi = dict(private, **env, VAROKEY_STANDIN_FTDI_DEVICES="VK200001=" + com,
                        VAROKEY_STANDIN_FTDI_LATENCY="9",
                        VAROKEY_STANDIN_FTDI_LOG=wine.windows_path(log))
            try:
                register_ftdi_port(wine64, private, com, "VK200001")
                rc, out, err = run_in(wine64, ftdi, program, ["--list"])
                expect(rc == 0 and "Without --backend an update of %s goes through the d2xx "
                       "backend." % com in out, "--list does not say that the update goes "
                       "through FTD2XX.DLL", *shown(rc, out, err))
                # The one converter Windows lists, without --port, as a user starts it.
                rc, out, err = run_in(wine64, ftdi, program, verbose[3:])
                context = shown(rc, out, err)
                expect(rc == 0 and "Datentransfer abgeschlossen" in out, "the update through "
                       "FTD2XX.DLL did not end in \"Datentransfer abgeschlossen\"", *context)
                expect(com + " through the d2xx backend" in out,
                       "the log does not say that FTD2XX.DLL was taken", *context)
                with open(log) as f:
                    settings = f.read().split("\n")
                context += ("converter settings:\n" + "\n".join(settings),)
                expect("latency 2" in settings and "event 0x01 1" in settings,
                       "the latency timer of 2 ms and the event character 0x01 were not set",
                       *context)
                expect(settings[-3:] == ["close latency 9", "close event 0x00 0", ""],
                       "the converter was not left as it was found", *context)
                # A second program started on the same port while the first writes the stick
                # through FTD2XX.DLL ends before it writes, by either way.
                first, lines, reader = start_in(wine64, ftdi, program, verbose[3:])
                wait_for_progress(first, lines, "Fortschritt: 10%")
                rc, out, err = run_in(wine64, ftdi, program, verbose[1:])
                context = shown(rc, out, err)
                expect(rc == 1 and "Cannot open the COM port " + com in err
                       and "Another program holds" in err, "the second program did not find "
                       "the port held", *context)
                expect("Datentransfer" not in out, "the second program began a transfer",
                       *context)
                expect(first.wait(timeout=120) == 0, "the first update was disturbed")
                reader.join(5)
                expect(any("Datentransfer abgeschlossen" in l for _, l in lines),
                       "the first update did not end in \"Datentransfer abgeschlossen\"")
                # FTD2XX.DLL that does not know the converter: the COM port, and why.
                other = dict(ftdi, VAROKEY_STANDIN_FTDI_DEVICES="VK999999=COM99")
                rc, out, err = run_in(wine64, other, program, verbose[1:])
                context = shown(rc, out, err)
                expect(rc == 0 and "Datentransfer abgeschlossen" in out, "the update after "
                       "FTD2XX.DLL passed the converter on did not succeed", *context)
                expect("Not through the d2xx backend: FTD2XX.DLL could not open the FTDI "
                       "converter with the serial number VK200001" in out
                       and com + " through the com backend" in out,
                       "the log does not say why the COM port was taken", *context)
                # --backend com decides: FTD2XX.DLL is not even loaded.
                os.remove(log)
                rc, out, err = run_in(wine64, ftdi, program, verbose[1:] + ["--backend", "com"])
                context = shown(rc, out, err)
                expect(rc == 0 and "Datentransfer abgeschlossen" in out, "the update with "
                       "--backend com did not succeed", *context)
                expect(not os.path.exists(log) and "d2xx" not in out,
                       "--backend com went near FTD2XX.DLL", *context)
            finally:
                subprocess.run(["wineserver", "-k"], env=private, capture_output=True)
            # Not one packet went again: no second program wrote between the first one's.
            report = stick.report()
            expect(report["header_verified"] and report["booted"] and report["resends"] == 0,
                   "the virtual stick did not verify and boot the image, or saw a packet "
                   "twice: %s" % report)
        elif options.case == "d2xx-missing":
            # No FTD2XX.DLL in the program's folder or the system folder.
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--backend", "d2xx"]
                                       + update[3:], env)
            context = shown(rc, out, err)
            expect(rc == 1 and "FTD2XX.DLL" in err,
                   "the missing DLL is not named with exit status 1", *context)
            expect("never the current directory" in err, "the search is not explained",
                   *context)
            expect("install FTDI's D2XX driver or use --backend com" in err,
                   "the usual fix is not given", *context)
            # The 32-bit stand-in for the 64-bit program.
            other = glob.glob(os.path.join(options.build, "standins", "win*", "FTD2XX.DLL"))
            expect(other, "no FTD2XX.DLL stand-in of the other bitness was built")
            rc, out, err, _ = wine.run(["varokeyupdate-cli.exe", "--backend", "d2xx",
                                        "--d2xx-library", wine.windows_path(other[0])]
                                       + update[3:], env)
            context = shown(rc, out, err)
            expect(rc == 1 and "is a 32-bit DLL, and this program is 64-bit" in err,
                   "the wrong bitness is not named with exit status 1", *context)
        else:
            fail("unknown case " + options.case)
        print("PASSED: " + options.case)
    finally:
        if link and os.path.lexists(link):
            os.unlink(link)
        if stick:
            stick.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
