# Runs in the emulated machine (run-in-guest), whose kernel runs 32-bit code: 32-bit Wine in
# a fresh prefix on the guest's tmpfs, made once for all the updates of the boot, and then
# one update after another, each by the program installed as a user installs it (the stick
# library's helper and the DLLs beside it in a folder of its own), COM5 linked to the
# emulated converter wired to the virtual stick. The stand-in reaches the virtual stick's
# control socket through control_relay.py over the second converter.
#
#   bash in_guest.sh PROGRAM HELPER
#
# The updates are the lines of $GUEST_RESULTS/updates, "NAME PORT DLL[,DLL...] [ARG]...":
# PORT is what --port names (COM5, or the USB serial number the stand-in FTD2XX.DLL gives
# COM5), the ARGs go to the program after "--port PORT --yes". Each leaves NAME.out,
# NAME.err, NAME.status (the exit status) and NAME.loaded-by (the programs that loaded the
# stand-in KORVADLL.DLL) in $GUEST_RESULTS, then NAME.done, and waits for the host's
# NAME.next before the next update: the host takes the virtual stick's report in between.
# Environment: STICK_SERIAL and CONTROL_SERIAL (the converters' USB serial numbers),
# CONTROL_PORT (the loopback port the stand-in is told). Exits non-zero when the machine
# could not be made ready.
set -u
program=$1
helper=$2

converter() {
    local name
    name=$(ls /dev/serial/by-id/*"$1"* 2>/dev/null | head -n 1)
    [ -n "$name" ] || { echo "guest: no converter with the serial number $1" >&2; exit 3; }
    echo "$name"
}
stick_port=$(converter "$STICK_SERIAL") || exit 3
control_port=$(converter "$CONTROL_SERIAL") || exit 3

# Loopback for the stand-in's TCP: the guest has no other network.
ip link set lo up || exit 3
python3 "$(dirname "${BASH_SOURCE[0]}")/control_relay.py" guest "$control_port" "$CONTROL_PORT" \
    > "$GUEST_RESULTS/relay.log" 2>&1 &
relay=$!
trap 'kill $relay 2>/dev/null' EXIT

export WINEPREFIX=/tmp/wine32 WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine
started=$(cut -d' ' -f1 /proc/uptime)
# The prefix is made when its registry is on disk, which the server writes when it ends;
# wineboot's own status is kept in its log.
"$wine" wineboot -i > "$GUEST_RESULTS/wineboot.log" 2>&1
echo "wineboot: status $?" >> "$GUEST_RESULTS/wineboot.log"
/usr/lib/wine/wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "guest: wineboot made no prefix" >&2; exit 3; }
echo "guest: 32-bit Wine prefix made in $(awk -v s="$started" '{ printf "%.0f", $1 - s }' /proc/uptime) s," \
    "$(du -sm "$WINEPREFIX" | cut -f1) MB"
# Wine links the COM names of the serial ports it finds itself; COM5 is replaced.
ln -sfn "$stick_port" "$WINEPREFIX/dosdevices/com5"

while read -r name port dlls args; do
    folder=$WINEPREFIX/drive_c/VAROKeyUpdate-$name
    mkdir -p "$folder"
    cp "$program" "$helper" ${dlls//,/ } "$folder/"
    loaded_by="Z:$(echo "$GUEST_RESULTS/$name.loaded-by" | tr / '\\')"
    started=$(cut -d' ' -f1 /proc/uptime)
    status=0
    # shellcheck disable=SC2086  # the arguments are words
    (cd "$folder" && LANG=C NO_COLOR=1 VAROKEY_STANDIN_CONTROL="127.0.0.1:$CONTROL_PORT" \
        VAROKEY_STANDIN_FTDI_DEVICES="$STICK_SERIAL=COM5" VAROKEY_STANDIN_LOADED_BY="$loaded_by" \
        "$wine" "$(basename "$program")" --port "$port" --yes $args \
        > "$GUEST_RESULTS/$name.out" 2> "$GUEST_RESULTS/$name.err" < /dev/null) || status=$?
    echo "$status" > "$GUEST_RESULTS/$name.status"
    echo "guest: $name: the program ended with status $status after" \
        "$(awk -v s="$started" '{ printf "%.1f", $1 - s }' /proc/uptime) s"
    touch "$GUEST_RESULTS/$name.done"
    for _ in $(seq 600); do
        [ -e "$GUEST_RESULTS/$name.next" ] && break
        sleep 0.1
    done
done < "$GUEST_RESULTS/updates"
/usr/lib/wine/wineserver -k 2>/dev/null
exit 0
