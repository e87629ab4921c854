// The D2XX table over the kernel's serial driver: the FTDI converter as /dev/ttyUSBn,
// driven with POSIX termios. Every call returns within its time-out, also after the
// converter has been unplugged, so that the update run's own time-outs decide the outcome.
//
// The update run writes one byte per call. Like the direct-USB backends, this one gathers
// them (ftdi_write_gather.h) and hands a whole frame to the kernel in one write() when the
// run next reads or makes any other call: one write per frame lets ftdi_sio send the frame
// in few USB transfers instead of one per byte, which the kernel only sometimes merges.

#include "serial/backends/backend_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "i18n/translate.h"
#include "report/diagnostics.h"
#include "serial/backend_table.h"
#include "serial/ftdi_messages.h"
#include "serial/ftdi_write_gather.h"
#include "serial/line_status.h"
#include "serial/tty_line_settings.h"
#include "serial/tty_low_latency.h"
#include "serial/tty_messages.h"
#include "serial/tty_port_discovery.h"

namespace {

// Longest single wait poll() takes (its time-out is an int).
constexpr std::uint32_t MaxWaitMs = 0x7FFFFFFF;

struct TtyPort {
    int fd = -1;
    std::string path;
    std::uint32_t readTimeoutMs = 0;
    TtyLowLatency lowLatency;
    termios original{};  // the line settings before the open, put back on close
    bool lineLost = false;  // the converter went away; told to the user once
    FtdiWriteGather gather;  // the frame written so far, not yet given to the kernel
};

TtyPort* portOf(FT_HANDLE handle)
{
    return static_cast<TtyPort*>(handle);
}

// The update run ends at its next step when the line is gone and tells the user why (in
// its log and on standard error), so the reason is recorded here rather than printed.
FT_STATUS lineLost(TtyPort& port, int error)
{
    if (!port.lineLost) {
        port.lineLost = true;
        Report_LineLost(TtyLineLost_Message(port.path, error));
    }
    return FT_IO_ERROR;
}

// Hands gathered bytes to the kernel. The port is non-blocking: when the kernel's queue is
// full, wait for room as long as the line needs to send what is queued (a frame at 115200
// baud is gone in 50 ms); what the queue still does not take then is dropped, and the
// run's answer time-out sends the packet again.
UsbSend sender(TtyPort& port)
{
    return [&port](const std::uint8_t* bytes, std::size_t count) {
        UsbTransferOutcome outcome;
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(200);
        while (outcome.taken < count) {
            const ssize_t written = write(port.fd, bytes + outcome.taken, count - outcome.taken);
            if (written > 0) {
                outcome.taken += static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno != EAGAIN) {
                lineLost(port, errno);
                outcome.deviceGone = true;
                break;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd request{port.fd, POLLOUT, 0};
            if (poll(&request, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
                lineLost(port, errno);
                outcome.deviceGone = true;
                break;
            }
        }
        return outcome;
    };
}

// Sends what is gathered before any other call on the port, so that calls reach the
// converter in the order the channel made them.
FT_STATUS flush(TtyPort& port)
{
    if (port.lineLost) {
        port.gather.Drop();
        return FT_IO_ERROR;
    }
    return port.gather.Flush(sender(port));
}

// Fails the open: says why, and leaves nothing open behind.
FT_STATUS failOpen(int fd, FT_STATUS status, const std::string& message)
{
    if (fd >= 0)
        close(fd);
    Report_Diagnostic(message);
    return status;
}

// Reads the line settings, lets `change` edit them and applies them at once.
template <typename Change>
FT_STATUS changeSettings(FT_HANDLE handle, const std::string& what, Change change)
{
    TtyPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (flush(*port) != FT_OK)
        return FT_IO_ERROR;
    termios settings{};
    if (tcgetattr(port->fd, &settings) != 0) {
        Report_Diagnostic(TtySettings_Message(port->path, what, errno));
        return FT_IO_ERROR;
    }
    if (!change(settings)) {
        Report_Diagnostic(TtySettings_Message(port->path, what, EINVAL));
        return FT_INVALID_PARAMETER;
    }
    if (tcsetattr(port->fd, TCSANOW, &settings) != 0) {
        Report_Diagnostic(TtySettings_Message(port->path, what, errno));
        return FT_IO_ERROR;
    }
    return FT_OK;
}

// Opens the port `path` names.
FT_STATUS openPath(const std::string& path, FT_HANDLE* handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;

    // O_NONBLOCK: neither the open (waiting for a carrier) nor a read or write may block.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        const bool missing = error == ENOENT || error == ENODEV || error == ENXIO;
        return failOpen(-1, missing ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED,
                        TtyOpen_Message(path, error));
    }
    // No other program may write into the stick while its firmware is replaced. TIOCEXCL
    // keeps out later opens (except root's); the lock also stops programs that check it,
    // root's included.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return failOpen(fd, FT_DEVICE_NOT_OPENED, TtyLocked_Message(path, errno));
    if (ioctl(fd, TIOCEXCL) != 0)
        return failOpen(fd, FT_DEVICE_NOT_OPENED, TtyOpen_Message(path, errno));

    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
        return failOpen(fd, FT_DEVICE_NOT_OPENED, TtyOpen_Message(path, errno));
    const termios original = settings;
    Make_RawLine(settings);
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        return failOpen(fd, FT_DEVICE_NOT_OPENED, TtySettings_Message(path, Tr("raw mode"), errno));

    auto* port = new TtyPort;
    port->fd = fd;
    port->path = path;
    port->original = original;
    port->lowLatency = Request_LowLatency(fd);
    *handle = port;
    return FT_OK;
}

// Device `deviceNumber` in the order sysfs lists the FTDI ports.
FT_STATUS ttyOpen(int deviceNumber, FT_HANDLE* handle)
{
    if (handle)
        *handle = nullptr;
    const std::vector<std::string> ports = List_FtdiTtyPorts(Tty_SysfsRoot());
    if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= ports.size()) {
        Report_Diagnostic(NoFtdiPort_Message());
        return FT_DEVICE_NOT_FOUND;
    }
    return openPath(ports[static_cast<std::size_t>(deviceNumber)], handle);
}

// The converter's port, or the first FTDI port when none was named. Looked up now rather
// than at start-up, so that a converter plugged in meanwhile is found too.
FT_STATUS ttyOpenConverter(const ConverterInfo& converter, FT_HANDLE* handle, std::string*)
{
    return converter.port.empty() ? ttyOpen(0, handle) : openPath(converter.port, handle);
}

FT_STATUS ttyClose(FT_HANDLE handle)
{
    TtyPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    Restore_LowLatency(port->fd, port->lowLatency);
    // Unsent bytes belong to a run that has ended (the run reads every answer, so nothing
    // it still wants is gathered); dropping them keeps close() from waiting for a
    // converter that no longer sends.
    port->gather.Drop();
    tcflush(port->fd, TCOFLUSH);
    // A port that is also someone's terminal (--port /dev/tty) must not stay raw.
    tcsetattr(port->fd, TCSANOW, &port->original);
    ioctl(port->fd, TIOCNXCL);
    flock(port->fd, LOCK_UN);
    close(port->fd);
    delete port;
    return FT_OK;
}

FT_STATUS ttyRead(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                  std::uint32_t* bytesReturned)
{
    TtyPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (!bytesReturned || (!buffer && bytesToRead > 0))
        return FT_INVALID_PARAMETER;
    *bytesReturned = 0;
    // The frame written so far goes out now, before its answer is awaited.
    if (!port->lineLost && flush(*port) != FT_OK)
        return FT_IO_ERROR;
    if (bytesToRead == 0)
        return FT_OK;
    if (port->lineLost) {
        // A hung-up tty reports at once; waiting out the time-out keeps the caller's poll
        // loop from spinning until its answer time-out ends the run.
        poll(nullptr, 0, static_cast<int>(std::min<std::uint32_t>(port->readTimeoutMs, MaxWaitMs)));
        return FT_IO_ERROR;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(port->readTimeoutMs);
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd request{port->fd, POLLIN, 0};
        const int wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, MaxWaitMs));
        const int ready = poll(&request, 1, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return lineLost(*port, errno);
        }
        if (ready == 0)
            return FT_OK;  // the time-out: what arrived so far, perhaps nothing
        if (request.revents & POLLIN) {
            const ssize_t got = read(port->fd, bytes + *bytesReturned, bytesToRead - *bytesReturned);
            if (got > 0) {
                *bytesReturned += static_cast<std::uint32_t>(got);
                if (*bytesReturned == bytesToRead)
                    return FT_OK;
                continue;
            }
            if (got < 0 && errno != EAGAIN && errno != EINTR)
                return lineLost(*port, errno);
            // A hung-up tty reads as end of file.
            if (got == 0 && (request.revents & (POLLHUP | POLLERR)))
                return lineLost(*port, EIO);
        } else if (request.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return lineLost(*port, EIO);
        }
        if (Clock::now() >= deadline)
            return FT_OK;
    }
}

FT_STATUS ttyWrite(FT_HANDLE handle, void* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten)
{
    TtyPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (!bytesWritten || (!buffer && bytesToWrite > 0))
        return FT_INVALID_PARAMETER;
    *bytesWritten = 0;
    if (bytesToWrite == 0)
        return FT_OK;
    if (port->lineLost)
        return FT_IO_ERROR;
    return port->gather.Write(buffer, bytesToWrite, bytesWritten, sender(*port));
}

// A tty has no device to reset; its settings are made by the calls that follow.
FT_STATUS ttyResetDevice(FT_HANDLE handle)
{
    return portOf(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS ttySetBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    return changeSettings(handle, FtdiMessage(Tr("%1 baud"), {std::to_string(baudRate)}),
                          [&](termios& settings) { return Apply_BaudRate(settings, baudRate); });
}

FT_STATUS ttySetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                    std::uint8_t stopBits, std::uint8_t parity)
{
    return changeSettings(handle, Tr("the data bits, stop bits and parity"), [&](termios& settings) {
        return Apply_DataCharacteristics(settings, wordLength, stopBits, parity);
    });
}

FT_STATUS ttySetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                            std::uint8_t xoff)
{
    return changeSettings(handle, Tr("the flow control"), [&](termios& settings) {
        return Apply_FlowControl(settings, flowControl, xon, xoff);
    });
}

FT_STATUS ttyPurge(FT_HANDLE handle, std::uint32_t mask)
{
    TtyPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if ((mask & ~(FT_PURGE_RX | FT_PURGE_TX)) != 0)
        return FT_INVALID_PARAMETER;
    const bool rx = (mask & FT_PURGE_RX) != 0;
    const bool tx = (mask & FT_PURGE_TX) != 0;
    if (!rx && !tx)
        return FT_OK;
    // Gathered bytes are the unsent part of the transmit queue: a purge of that queue
    // drops them with it; a purge of the receive queue alone lets them go first.
    if (tx)
        port->gather.Drop();
    else if (flush(*port) != FT_OK)
        return FT_IO_ERROR;
    const int queues = rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
    if (tcflush(port->fd, queues) != 0)
        return lineLost(*port, errno);
    return FT_OK;
}

// The write time-out does not apply: a write never waits, it reports a full queue as
// nothing written. A read waits at most the read time-out; 0 means not at all (never
// "for ever", as it would with FTDI's library).
FT_STATUS ttySetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs, std::uint32_t)
{
    TtyPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    port->readTimeoutMs = readTimeoutMs;
    return FT_OK;
}

const D2xxTable ttyTable{
    .FT_Open = ttyOpen,
    .FT_Close = ttyClose,
    .FT_Read = ttyRead,
    .FT_Write = ttyWrite,
    .FT_ResetDevice = ttyResetDevice,
    .FT_SetBaudRate = ttySetBaudRate,
    .FT_SetDataCharacteristics = ttySetDataCharacteristics,
    .FT_SetFlowControl = ttySetFlowControl,
    .FT_Purge = ttyPurge,
    .FT_SetTimeouts = ttySetTimeouts,
};

}  // namespace

BoundTable Prepare_TtyBackend(const SerialBackendOptions&, const ConverterInfo& converter,
                              std::string*)
{
    // Nothing is opened here: the port is opened by the update run's first step.
    return {&ttyTable, ttyOpenConverter, converter};
}

// The default backend: every build has it.
extern const SerialBackendRow TtyBackendRow{
    .name = "tty",
    .help = N_("the kernel's serial driver (default)"),
    .opensListedPort = true,
    .triedFirst = nullptr,
    .prepare = Prepare_TtyBackend,
    .list = [](const SerialBackendOptions&, std::string* error) {
        return List_TtyConverters(error);
    },
};
