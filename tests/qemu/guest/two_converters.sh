# The checks on two emulated converters (USB serial numbers VKQ0001 and VKQ0002), each in
# front of its own virtual stick that closes its line after 40 packets, which makes QEMU
# unplug the converter: with two plugged in the tool wants --port and names both; then
# each backend loses its converter in the middle of an update.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"

list=$("$cli" --list 2>&1)
if echo "$list" | grep -q VKQ0001 && echo "$list" | grep -q VKQ0002; then
    pass "--list names both converters"
else
    fail "--list:"
    echo "$list" | sed 's/^/    /'
fi
for backend in tty libftdi; do
    status=0
    output=$(LC_ALL=C.UTF-8 "$cli" --yes --backend "$backend" 2>&1) || status=$?
    if [ "$status" -eq 2 ] && echo "$output" | grep -q VKQ0001 && echo "$output" | grep -q VKQ0002 &&
        echo "$output" | grep -q -- --port; then
        pass "$backend without --port: exit status 2, both converters named, --port asked for"
    else
        fail "$backend without --port: exit status $status:"
        echo "$output" | tail -n 8 | sed 's/^/    /'
    fi
done

# unplugged BACKEND SERIAL: an update through the converter with this serial number, whose
# stick closes the line after 40 packets. "Fehler" must follow the unplugging within 2 s,
# with the lost connection as its reason. The driver lets go of the port before sysfs
# forgets the device, so "Fehler" may come a little before the device's folder goes.
unplugged() {
    local backend=$1 serial=$2
    local dir
    dir=$(usb_device_of "$serial")
    local log=$GUEST_RESULTS/unplug-$backend.log
    (
        while [ -e "$dir" ]; do sleep 0.02; done
        echo "$EPOCHREALTIME" > "$GUEST_RESULTS/unplug-$backend.gone"
    ) &
    local watcher=$!
    LC_ALL=C.UTF-8 "$cli" --yes --verbose --backend "$backend" --port "$serial" 2>&1 |
        while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done > "$log"
    sleep 0.5
    kill "$watcher" 2>/dev/null
    local gone failed
    gone=$(cat "$GUEST_RESULTS/unplug-$backend.gone" 2>/dev/null)
    failed=$(grep -m 1 "Status: Fehler" "$log" | cut -d' ' -f1)
    local reason
    reason=$(grep "varokeyupdate-cli:" "$log" | tail -n 1 | cut -d' ' -f2-)
    if [ -z "$gone" ]; then
        fail "$backend unplugged: the converter never went away"
    elif [ -z "$failed" ]; then
        fail "$backend unplugged: no \"Fehler\"; last lines:"
        tail -n 4 "$log" | sed 's/^/    /'
    else
        local after
        after=$(awk -v g="$gone" -v f="$failed" 'BEGIN { printf "%.2f", f - g }')
        if awk -v a="$after" 'BEGIN { exit !(a >= -1.0 && a <= 2.0) }' &&
            echo "$reason" | grep -q "Lost the connection"; then
            pass "$backend unplugged: \"Fehler\" ${after} s after the converter went, reason: $reason"
        else
            fail "$backend unplugged: \"Fehler\" ${after} s after the converter went, reason: '$reason'"
        fi
    fi
}
unplugged tty VKQ0001
unplugged libftdi VKQ0002
exit $((failures > 0))
