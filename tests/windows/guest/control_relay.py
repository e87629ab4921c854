#!/usr/bin/env python3
"""The virtual stick's control socket carried over a serial line, for the stand-in
KORVADLL.DLL in the emulated machine, which has no network to this machine.

The stand-in connects to loopback TCP, sends one request line and reads one answer line
per call. In the guest, `guest` mode takes those connections on its loopback and passes
each request over a serial port (an emulated FTDI converter); on this machine, `host`
mode reads the requests from the far end of that converter (a pseudo-terminal), asks the
virtual stick's Unix socket and sends the answer back. One call at a time, as the
stand-in makes them.

    control_relay.py host PTY_PATH_FILE SOCKET   make a pty, write its path, serve
    control_relay.py guest TTY PORT              serve 127.0.0.1:PORT over TTY
"""

import os
import socket
import sys
import termios
import tty


def read_line(read_some):
    """Bytes up to and including the newline; whatever came when the source ended."""
    line = b""
    while not line.endswith(b"\n"):
        data = read_some()
        if not data:
            break
        line += data
    return line


def ask_stick(socket_path, request):
    """The virtual stick's answer line; an empty line when it does not answer."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as stick:
            stick.connect(socket_path)
            stick.sendall(request)
            answer = read_line(lambda: stick.recv(4096))
    except OSError:
        answer = b""
    return answer if answer.endswith(b"\n") else b"\n"


def serve_host(path_file, socket_path):
    master, slave = os.openpty()
    # Raw both ways; the slave stays open here so that reads on the master do not fail
    # while QEMU has not opened it yet.
    tty.setraw(slave)
    with open(path_file + ".tmp", "w") as f:
        f.write(os.ttyname(slave))
    os.rename(path_file + ".tmp", path_file)
    pending = b""
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:
            return
        if not data:
            return
        pending += data
        while b"\n" in pending:
            request, pending = pending.split(b"\n", 1)
            os.write(master, ask_stick(socket_path, request + b"\n"))


def serve_guest(tty_path, port):
    line = os.open(tty_path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(line)
    attributes = termios.tcgetattr(line)
    attributes[4] = attributes[5] = termios.B115200
    termios.tcsetattr(line, termios.TCSANOW, attributes)
    termios.tcflush(line, termios.TCIOFLUSH)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(4)
    print("control relay: 127.0.0.1:%d over %s" % (port, tty_path), flush=True)
    while True:
        client, _ = server.accept()
        with client:
            request = read_line(lambda: client.recv(4096))
            if not request.endswith(b"\n"):
                continue
            os.write(line, request)
            answer = read_line(lambda: os.read(line, 4096))
            if answer.strip():
                client.sendall(answer)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "host":
        serve_host(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "guest":
        serve_guest(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
