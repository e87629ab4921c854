# Runs in the guest, as root, in the host's root tree (read-only) with fresh /dev, /run and
# /tmp: brings up the USB serial drivers and udev as a booted system has them, waits for the
# emulated converters the host plugged in, then runs the host's command in the results
# folder. Its exit status is the command's.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export GUEST_RESULTS=/run/guest-results
# udevd refuses to run in a chroot unless told it may.
export SYSTEMD_IGNORE_CHROOT=1
cd "$GUEST_RESULTS" || exit 125
. ./.guest-env

for rule in ./.udev-rules/*.rules; do
    [ -e "$rule" ] && cp "$rule" /etc/udev/rules.d/
done
modprobe -a xhci_pci usbserial ftdi_sio
/lib/systemd/systemd-udevd --daemon --resolve-names=never 2>/dev/null
# Only the devices the checks look at: the whole tree takes several times as long.
udevadm trigger --action=add --subsystem-match=usb --subsystem-match=usb-serial \
    --subsystem-match=tty
udevadm settle --timeout=30

# Every converter the host plugged in has its /dev/ttyUSBn before the command starts.
for _ in $(seq 100); do
    ports=$(ls /sys/bus/usb-serial/devices 2>/dev/null | wc -l)
    [ "$ports" -ge "$GUEST_CONVERTERS" ] && break
    sleep 0.1
done
udevadm settle --timeout=30
echo "guest: up $(cut -d' ' -f1 /proc/uptime) s after boot, $ports converter port(s)"

status=0
. ./.guest-command || status=$?
udevadm control --exit 2>/dev/null
exit $status
