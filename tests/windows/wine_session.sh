#!/bin/sh
# Brings the Wine session of a Windows build up before its tests and down after them:
#
#   wine_session.sh up WINE-RUN PREFIX PROGRAM    wine_session.sh down PREFIX
#
# The first program of a session starts Wine's services (wineboot, services.exe,
# explorer.exe, ...), and they keep that program's standard output and error open for as
# long as the server lives: a test that read the program's output to its end would then
# wait for the whole session. So the session is started here, by a program whose output
# goes nowhere, and the server stays until "down", so that no test starts it again.
set -e
case "$1" in
    up)
        # The prefix is made on its first use (wine-run); the server that did it ends.
        "$2" "$4" --version >/dev/null 2>&1 </dev/null
        WINEPREFIX="$3" wineserver -k 2>/dev/null || true
        WINEPREFIX="$3" wineserver -w 2>/dev/null || true
        # A server that stays, and the services started by a program whose output goes
        # nowhere. The server's own complaints (a client it ended for a protocol error, say)
        # go to a file beside the prefix, where a test that lost a run can show them.
        WINEPREFIX="$3" wineserver -p >"$3.server.log" 2>&1 </dev/null
        "$2" "$4" --version >/dev/null 2>&1 </dev/null
        ;;
    down)
        WINEPREFIX="$2" wineserver -k 2>/dev/null || true
        # Stopped, the server writes out all its objects: megabytes no one reads.
        WINEPREFIX="$2" wineserver -w 2>/dev/null || true
        rm -f "$2.server.log"
        ;;
    *)
        echo "usage: wine_session.sh up WINE-RUN PREFIX PROGRAM | down PREFIX" >&2
        exit 2
        ;;
esac
