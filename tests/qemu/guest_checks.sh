#!/usr/bin/env bash
# One group of guest checks, in one boot: starts the virtual stick(s) on this machine,
# boots the guest with an emulated FTDI converter wired to each, runs the group's script in
# the guest, then checks what only this side sees (the stick's report, the USB capture).
#
#   guest_checks.sh GROUP BIN_DIR SOURCE_DIR WORK_DIR
#
# GROUP: one-converter or two-converters. Exits 77 (skipped) when the machine cannot boot
# the guest, naming the reason.
set -euo pipefail
group=$1
bin=$2
source=$3
work=$4
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
# start_stick runs in a command substitution (a subshell), so the sticks' process ids are
# kept in files rather than in a variable of this shell.
cleanup() {
    local file
    for file in "$work"/*.pid; do
        [ -e "$file" ] && kill "$(cat "$file")" 2>/dev/null || true
    done
}
trap cleanup EXIT

# start_stick NAME [OPTION]...: a virtual stick whose report goes to NAME.json in the
# shared folder; prints the path of its pseudo-terminal.
start_stick() {
    local name=$1
    shift
    "$bin/varokey-stick-sim" --stay-in-download-mode --socket "$work/$name.sock" \
        --path-file "$work/$name.pty" --report "$work/$name.json" "$@" \
        > "$work/$name.log" 2>&1 &
    echo $! > "$work/$name.pid"
    for _ in $(seq 100); do
        [ -s "$work/$name.pty" ] && break
        sleep 0.05
    done
    cat "$work/$name.pty"
}

failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

guest=("$here/run-in-guest" --results "$work" --udev-rule "$source/packaging/60-varokey-ftdi.rules"
       --env "BIN=$bin" --timeout 900)
status=0
case "$group" in
one-converter)
    serial=VKQ0001
    pty=$(start_stick sim-report --latency-spread 30 --seed 7)
    "${guest[@]}" --converter "$serial=$pty" --pcap "$work/usb.pcap" --env "SERIAL=$serial" \
        -- bash "$here/guest/one_converter.sh" || status=$?
    [ "$status" -eq 77 ] && exit 77
    # The far end's line settings as the converter left them at the last packet: what the
    # backends asked the chip for.
    settings=$(sed -n 's/.*"line_settings": "\(.*\)".*/\1/p' "$work/sim-report.json")
    case "$settings" in
        "115200 8N1"*) pass "far end of the converter: $settings" ;;
        *) fail "far end of the converter: '$settings' instead of 115200 8N1" ;;
    esac
    # The FTDI requests in the USB capture: what libftdi set and restored.
    "$bin/usb-capture-requests" "$work/usb.pcap" > "$work/usb-requests.txt" || fail "cannot read the USB capture"
    if "$bin/usb-capture-requests" --check-libftdi "$work/usb.pcap"; then
        pass "USB capture: libftdi set latency 1 ms and event character 0x01, and put both back at close"
    else
        fail "USB capture: the libftdi settings (see usb-requests.txt)"
    fi
    ;;
two-converters)
    pty1=$(start_stick sim-report-1 --close-after 40)
    pty2=$(start_stick sim-report-2 --close-after 40)
    "${guest[@]}" --converter "VKQ0001=$pty1" --converter "VKQ0002=$pty2" \
        -- bash "$here/guest/two_converters.sh" || status=$?
    [ "$status" -eq 77 ] && exit 77
    ;;
*) echo "unknown group $group" >&2; exit 2 ;;
esac
[ "$status" -eq 0 ] || fail "the checks in the guest (exit status $status)"
[ "$failures" -eq 0 ]
