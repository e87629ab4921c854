#!/usr/bin/env bash
# run-in-guest ends with its guest, however the guest ends, and nothing it started is left
# running: with a stand-in QEMU that ends at once without the command's status (125), and
# with one that never ends, stopped by the time-out (124). Skipped (77) where run-in-guest
# would skip before it starts QEMU (no kernel image, modules or static busybox).
#
#   run_in_guest_ends.sh WORK_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
no_leftovers=$here/../support/no-leftovers
work=$1
rm -rf "$work"
mkdir -p "$work/ends" "$work/hangs"
printf '#!/bin/sh\nexit 0\n' > "$work/ends/qemu-system-x86_64"
printf '#!/bin/sh\nexec sleep 120\n' > "$work/hangs/qemu-system-x86_64"
chmod +x "$work/ends/qemu-system-x86_64" "$work/hangs/qemu-system-x86_64"

failures=0
# check NAME EXPECTED_STATUS RUN_IN_GUEST_OPTION...
check() {
    local name=$1 expected=$2 status=0 started
    shift 2
    started=$(date +%s)
    PATH="$work/$name:$PATH" "$no_leftovers" --grace 2 -- \
        "$here/run-in-guest" --results "$work/$name/results" "$@" -- true \
        2> "$work/$name.err" || status=$?
    if [ "$status" -eq 77 ] && grep -q 'skipped' "$work/$name.err"; then
        cat "$work/$name.err"
        exit 77
    fi
    if [ "$status" -eq "$expected" ]; then
        echo "ok   QEMU that $name: run-in-guest ended with $status after $(($(date +%s) - started)) s, nothing left running"
    else
        echo "FAIL QEMU that $name: run-in-guest ended with $status, not $expected:"
        sed 's/^/     /' "$work/$name.err"
        failures=$((failures + 1))
    fi
}
check ends 125
check hangs 124 --timeout 1
[ "$failures" -eq 0 ]
