# Helpers of the guest checks: a line per check on standard output ("ok" or "FAIL" with the
# reason), updates timed and matched against the virtual stick's report, which the stick
# writes into the shared results folder after every reboot.
failures=0
cli=$BIN/varokeyupdate-cli
report=$GUEST_RESULTS/sim-report.json

pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
now() { date +%s.%N; }
seconds_since() { awk -v s="$1" -v e="$(now)" 'BEGIN { printf "%.2f", e - s }'; }
report_number() { grep -o "\"$1\": [0-9]*" "$report" 2>/dev/null | grep -o '[0-9]*$' || echo 0; }
report_flag() { grep -q "\"$1\": true" "$report" 2>/dev/null; }

# update LABEL [RUNNER...] -- ARG...: runs one update of the virtual stick through the
# terminal front end with ARG... and checks that it ended with "Datentransfer abgeschlossen"
# and that the stick verified and booted the image. Adds the packets and resends the stick
# counted to the figures of the backend named by the label's first word.
declare -A packets_of resends_of seconds_of updates_of
update() {
    local label=$1
    shift
    local runner=()
    while [ "$1" != -- ]; do runner+=("$1"); shift; done
    shift
    local backend=${label%% *}
    local before_packets before_resends
    before_packets=$(report_number packets)
    before_resends=$(report_number resends)
    local log=$GUEST_RESULTS/update-${label// /-}.log
    rm -f "$report.reboot"
    local start status=0
    start=$(now)
    "${runner[@]}" env LC_ALL=C.UTF-8 XDG_STATE_HOME=/tmp/state-$(id -u) \
        "$cli" --yes --verbose "$@" > "$log" 2>&1 || status=$?
    local took
    took=$(seconds_since "$start")
    # The stick writes its report after the reboot command; it may come a moment later.
    for _ in $(seq 20); do
        [ "$(report_number packets)" -gt "$before_packets" ] && report_flag booted && break
        sleep 0.1
    done
    local packets=$(( $(report_number packets) - before_packets ))
    local resends=$(( $(report_number resends) - before_resends ))
    packets_of[$backend]=$(( ${packets_of[$backend]:-0} + packets ))
    resends_of[$backend]=$(( ${resends_of[$backend]:-0} + resends ))
    updates_of[$backend]=$(( ${updates_of[$backend]:-0} + 1 ))
    seconds_of[$backend]="${seconds_of[$backend]:-} $took"
    if [ "$status" -eq 0 ] && grep -q "Datentransfer abgeschlossen" "$log" &&
        report_flag header_verified && report_flag booted; then
        pass "$label: update in $took s, $packets packets, $resends resent"
    else
        fail "$label: exit status $status, $packets packets, $resends resent; last lines:"
        tail -n 5 "$log" | sed 's/^/    /'
    fi
}

# The USB device folder in sysfs of the converter with this USB serial number.
usb_device_of() {
    grep -lx "$1" /sys/bus/usb/devices/*/serial 2>/dev/null | head -n 1 | xargs -r dirname
}
# Its node under /dev/bus/usb.
usb_node_of() {
    local dir
    dir=$(usb_device_of "$1") || return 1
    printf '/dev/bus/usb/%03d/%03d\n' "$(cat "$dir/busnum")" "$(cat "$dir/devnum")"
}
# Waits until the converter's serial port is back (after libftdi gave it back to the
# kernel's driver).
wait_for_port() {
    for _ in $(seq 50); do
        [ -e "$1" ] && break
        sleep 0.1
    done
    udevadm settle --timeout=10
}
