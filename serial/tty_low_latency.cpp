#include "serial/tty_low_latency.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

TtyLowLatency Request_LowLatency(int fd)
{
    TtyLowLatency saved;
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return saved;
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0)
        return saved;  // already on: someone else's setting, leave it on after us too
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &serial) == 0)
        saved.changed = true;
    return saved;
}

void Restore_LowLatency(int fd, const TtyLowLatency& saved)
{
    if (!saved.changed)
        return;
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return;  // the converter is gone; there is nothing left to put back
    serial.flags &= ~static_cast<int>(ASYNC_LOW_LATENCY);
    ioctl(fd, TIOCSSERIAL, &serial);
}
