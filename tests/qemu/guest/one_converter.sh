# The checks on one emulated converter (USB serial number $SERIAL) whose far end is the
# virtual stick, answering after a random 0-30 ms: both backends update it by every name a
# user has for the converter, as root and as an unprivileged user given access as logind
# would, and not one answer may be lost on the way.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/checks_lib.sh"

port=/dev/ttyUSB0
by_id=$(ls /dev/serial/by-id/*"$SERIAL"* 2>/dev/null | head -n 1)
[ -e "$port" ] && pass "the kernel's ftdi_sio made $port" || fail "no $port"
[ -n "$by_id" ] && pass "udev named it $by_id" || fail "no /dev/serial/by-id/ name with $SERIAL"

# The udev rule from packaging/: the port and the USB device are tagged for logind and
# kept away from ModemManager.
usb_node=$(usb_node_of "$SERIAL")
for node in "$port" "$usb_node"; do
    info=$(udevadm info --query=all --name="$node")
    if echo "$info" | grep -q '^E: ID_MM_DEVICE_IGNORE=1' &&
        echo "$info" | grep -Eq '^(E: TAGS|G:).*uaccess'; then
        pass "udev rule: $node has uaccess and ID_MM_DEVICE_IGNORE"
    else
        fail "udev rule: $node lacks uaccess or ID_MM_DEVICE_IGNORE:"
        echo "$info" | grep -E 'TAGS|^G:|ID_MM' | sed 's/^/    /'
    fi
done

# --list names the converter for both backends.
list=$("$cli" --list 2>&1)
if echo "$list" | grep -q "$port" && echo "$list" | grep "libftdi" | grep -q "$SERIAL"; then
    pass "--list shows $port and, for libftdi, the serial number $SERIAL"
else
    fail "--list:"
    echo "$list" | sed 's/^/    /'
fi

# The tty backend through ftdi_sio; its port settings read while the update runs.
# They are looked at until the update has set them (root may open the port the tool holds
# exclusively). The converter's latency timer starts at a value of the user's own, 7 ms:
# the kernel's driver has it at 1 ms while the backend holds the port in low latency, and
# must have it back at 7 ms afterwards.
latency_timer=/sys/bus/usb-serial/devices/${port#/dev/}/latency_timer
echo 7 > "$latency_timer"
(
    for _ in $(seq 100); do
        stty -a -F "$port" > "$GUEST_RESULTS/port-settings.txt" 2>&1
        cat "$latency_timer" > "$GUEST_RESULTS/latency-during.txt" 2>&1
        grep -q "speed 115200" "$GUEST_RESULTS/port-settings.txt" && break
        sleep 0.2
    done
) &
update "tty default port" -- --backend tty
wait
during=$(cat "$GUEST_RESULTS/latency-during.txt")
after=$(cat "$latency_timer")
if [ "$during" = 1 ] && [ "$after" = 7 ]; then
    pass "tty: the latency timer 1 ms during the update, back to the user's 7 ms after it"
else
    fail "tty: the latency timer was '$during' during the update and is '$after' after it (want 1, then 7)"
fi
echo 16 > "$latency_timer"
settings=$(cat "$GUEST_RESULTS/port-settings.txt")
missing=""
for want in "speed 115200" cs8 -parenb -cstopb -crtscts -ixon -ixoff -icanon -echo -opost -isig; do
    echo "$settings" | grep -Eq "(^| |;)$want( |;|$)" || missing+=" $want"
done
[ -z "$missing" ] && pass "tty: $port during the update: 115200 8N1, raw, no flow control" ||
    fail "tty: $port during the update lacks$missing"
update "tty --port serial" -- --backend tty --port "$SERIAL"
update "tty --port by-id" -- --backend tty --port "$by_id"
update "tty --port ttyUSB0" -- --backend tty --port "$port"

# libftdi by USB serial number, and as the first converter.
update "libftdi --port serial" -- --backend libftdi --port "$SERIAL"
wait_for_port "$port"
update "libftdi first converter" -- --backend libftdi
wait_for_port "$port"

# An unprivileged user with the access logind gives the user at the seat.
user=nobody
setfacl -m "u:$user:rw" "$port" "$usb_node"
as_user=(setpriv --reuid="$user" --regid=nogroup --clear-groups)
# A build tree the user cannot reach (one in root's home, say) runs from a copy of the
# program and what it finds beside it (its libraries and catalogue), on the guest's /tmp.
own_cli=$cli
if ! "${as_user[@]}" test -x "$cli"; then
    mkdir -p /tmp/user-build/bin
    cp "$cli" /tmp/user-build/bin/ && cp -r "$BIN/../lib" "$BIN/../share" /tmp/user-build/ &&
        chmod -R a+rX /tmp/user-build && cli=/tmp/user-build/bin/varokeyupdate-cli
fi
update "tty as $user" "${as_user[@]}" -- --backend tty
update "libftdi as $user" "${as_user[@]}" -- --backend libftdi --port "$SERIAL"
cli=$own_cli
wait_for_port "$port"

# The answer-loss trial: every update above ran with answers after a random 0-30 ms.
for backend in tty libftdi; do
    echo "figures $backend: updates ${updates_of[$backend]:-0}, packets ${packets_of[$backend]:-0}," \
        "resent ${resends_of[$backend]:-0}, seconds${seconds_of[$backend]:-}"
    if [ "${packets_of[$backend]:-0}" -ge 300 ] && [ "${resends_of[$backend]:-1}" -eq 0 ]; then
        pass "$backend: no answer lost over ${packets_of[$backend]} answers after 0-30 ms"
    else
        fail "$backend: ${resends_of[$backend]:-?} packets resent over ${packets_of[$backend]:-0}"
    fi
done
exit $((failures > 0))
