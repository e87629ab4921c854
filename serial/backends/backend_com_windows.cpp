// The D2XX table over a Windows COM port: the COM port that FTDI's driver (or any serial
// driver) makes for the converter, driven with the Win32 communications calls. Every call
// returns within its time-out, also after the converter has been unplugged, so that the
// update run's own time-outs decide the outcome.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/translate.h"
#include "platform/windows_text.h"
#include "report/diagnostics.h"
#include "serial/backend_table.h"
#include "serial/com_port_listing_windows.h"
#include "serial/com_port_messages_windows.h"
#include "serial/ftdi_messages.h"
#include "serial/line_status.h"
#include "serial/port_claim.h"

namespace {

// The frame end byte of the boot loader's answers, given to the driver as the event
// character: a driver that passes it to the converter (FTDI's chips send what they hold at
// once when they see it) gets an answer to us without waiting for the latency timer.
constexpr char FrameEndByte = 0x01;
// A write that the driver cannot take within this time counts as nothing written; the
// channel then tries again or drops the byte, and the run's answer time-out recovers.
constexpr DWORD WriteTimeoutMs = 100;

// How often a port that has nothing to read is asked whether it is still there.
constexpr ULONGLONG PresenceCheckMs = 20;

struct ComPort {
    HANDLE handle = INVALID_HANDLE_VALUE;
    PortClaim claim = nullptr;  // the port's mark while this program has it open
    std::string name;  // "COM5"
    bool lineLost = false;
    ULONGLONG lastPresenceCheck = 0;
};

ComPort* portOf(FT_HANDLE handle)
{
    return static_cast<ComPort*>(handle);
}

// The update run ends at its next step when the line is gone and tells the user why.
FT_STATUS lineLost(ComPort& port, DWORD error)
{
    if (!port.lineLost) {
        port.lineLost = true;
        Report_LineLost(ComLineLost_Message(port.name, error));
    }
    return FT_IO_ERROR;
}

// Reads the port's settings, lets `change` edit them and applies them at once.
template <typename Change>
FT_STATUS changeState(FT_HANDLE handle, const std::string& what, Change change)
{
    ComPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port->handle, &dcb)) {
        Report_Diagnostic(ComSettings_Message(port->name, what, GetLastError()));
        return FT_IO_ERROR;
    }
    if (!change(dcb)) {
        Report_Diagnostic(ComSettings_Message(port->name, what, ERROR_INVALID_PARAMETER));
        return FT_INVALID_PARAMETER;
    }
    if (!SetCommState(port->handle, &dcb)) {
        Report_Diagnostic(ComSettings_Message(port->name, what, GetLastError()));
        return FT_IO_ERROR;
    }
    return FT_OK;
}

// Opens the COM port `name` names ("COM5", "\\.\COM5").
FT_STATUS openName(const std::string& name, FT_HANDLE* handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;

    // Sharing mode 0: a COM port is exclusive by nature, and no other program may write
    // into the stick while its firmware is replaced.
    PortClaim claim = nullptr;
    std::string held;
    if (!Claim_Port(name, &claim, &held)) {
        Report_Diagnostic(held);
        return FT_DEVICE_NOT_OPENED;
    }
    const std::wstring path = Wide_FromUtf8(ComPort_DevicePath(name));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        Release_PortClaim(claim);
        Report_Diagnostic(ComOpen_Message(ComPort_DisplayName(name), error));
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return missing ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
    }
    auto* port = new ComPort;
    port->handle = file;
    port->claim = claim;
    port->name = ComPort_DisplayName(name);
    *handle = port;
    return FT_OK;
}

// Device `deviceNumber` in the order of the FTDI converters' COM numbers.
FT_STATUS comOpen(int deviceNumber, FT_HANDLE* handle)
{
    if (handle)
        *handle = nullptr;
    const std::vector<ConverterInfo> ports = List_ComConverters(nullptr);
    if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= ports.size()) {
        Report_Diagnostic(NoFtdiComPort_Message());
        return FT_DEVICE_NOT_FOUND;
    }
    return openName(ports[static_cast<std::size_t>(deviceNumber)].port, handle);
}

// The converter's COM port, or the first FTDI converter's when none was named. Looked up
// now rather than at start-up, so that a converter plugged in meanwhile is found too.
FT_STATUS comOpenConverter(const ConverterInfo& converter, FT_HANDLE* handle, std::string*)
{
    return converter.port.empty() ? comOpen(0, handle) : openName(converter.port, handle);
}

FT_STATUS comClose(FT_HANDLE handle)
{
    ComPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    // Unsent bytes belong to a run that has ended; dropping them keeps the close from
    // waiting for a converter that no longer sends.
    PurgeComm(port->handle, PURGE_TXABORT | PURGE_TXCLEAR);
    CloseHandle(port->handle);
    Release_PortClaim(port->claim);
    delete port;
    return FT_OK;
}

FT_STATUS comRead(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                  std::uint32_t* bytesReturned)
{
    ComPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (!bytesReturned || (!buffer && bytesToRead > 0))
        return FT_INVALID_PARAMETER;
    *bytesReturned = 0;
    if (bytesToRead == 0)
        return FT_OK;
    if (port->lineLost)
        return FT_IO_ERROR;
    DWORD got = 0;
    if (!ReadFile(port->handle, buffer, bytesToRead, &got, nullptr))
        return lineLost(*port, GetLastError());
    *bytesReturned = got;
    // A port whose far end has gone may go on reading as empty instead of failing (Wine's
    // COM port over a pseudo-terminal that was closed does); its status query fails. So a
    // port that stays silent is asked now and then, and the run ends at once.
    if (got == 0) {
        const ULONGLONG now = GetTickCount64();
        if (now - port->lastPresenceCheck >= PresenceCheckMs) {
            port->lastPresenceCheck = now;
            DWORD errors = 0;
            if (!ClearCommError(port->handle, &errors, nullptr))
                return lineLost(*port, GetLastError());
        }
    }
    return FT_OK;
}

FT_STATUS comWrite(FT_HANDLE handle, void* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten)
{
    ComPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (!bytesWritten || (!buffer && bytesToWrite > 0))
        return FT_INVALID_PARAMETER;
    *bytesWritten = 0;
    if (bytesToWrite == 0)
        return FT_OK;
    if (port->lineLost)
        return FT_IO_ERROR;
    DWORD written = 0;
    if (!WriteFile(port->handle, buffer, bytesToWrite, &written, nullptr)) {
        const DWORD error = GetLastError();
        // The write time-out: nothing written this time, the caller may try again.
        if (error == ERROR_TIMEOUT || error == WAIT_TIMEOUT)
            return FT_OK;
        return lineLost(*port, error);
    }
    *bytesWritten = written;
    return FT_OK;
}

// The port has no device to reset; errors a driver may have recorded are cleared, so
// that they stop no read or write.
FT_STATUS comResetDevice(FT_HANDLE handle)
{
    ComPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    DWORD errors = 0;
    ClearCommError(port->handle, &errors, nullptr);
    return FT_OK;
}

FT_STATUS comSetBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    return changeState(handle, FtdiMessage(Tr("%1 baud"), {std::to_string(baudRate)}),
                       [&](DCB& dcb) {
                           dcb.BaudRate = baudRate;
                           return baudRate > 0;
                       });
}

FT_STATUS comSetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                    std::uint8_t stopBits, std::uint8_t parity)
{
    return changeState(handle, Tr("the data bits, stop bits and parity"), [&](DCB& dcb) {
        // D2XX's codes for stop bits (0 = 1, 2 = 2) and parity (0 none, 1 odd, 2 even,
        // 3 mark, 4 space) are Windows's own.
        if ((wordLength != 7 && wordLength != FT_BITS_8) || (stopBits != FT_STOP_BITS_1 && stopBits != 2) ||
            parity > 4)
            return false;
        dcb.ByteSize = wordLength;
        dcb.StopBits = stopBits == FT_STOP_BITS_1 ? ONESTOPBIT : TWOSTOPBITS;
        dcb.Parity = parity;
        dcb.fParity = parity != FT_PARITY_NONE;
        return true;
    });
}

FT_STATUS comSetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                            std::uint8_t xoff)
{
    return changeState(handle, Tr("the flow control"), [&](DCB& dcb) {
        if (flowControl != FT_FLOW_NONE)
            return false;  // the boot loader's line has no flow control
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.XonChar = static_cast<char>(xon);
        dcb.XoffChar = static_cast<char>(xoff);
        // Every byte as it came, and no error stopping the port until it is cleared.
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        dcb.EvtChar = FrameEndByte;
        return true;
    });
}

FT_STATUS comPurge(FT_HANDLE handle, std::uint32_t mask)
{
    ComPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    if ((mask & ~(FT_PURGE_RX | FT_PURGE_TX)) != 0)
        return FT_INVALID_PARAMETER;
    DWORD flags = 0;
    if (mask & FT_PURGE_RX)
        flags |= PURGE_RXABORT | PURGE_RXCLEAR;
    if (mask & FT_PURGE_TX)
        flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    if (flags && !PurgeComm(port->handle, flags))
        return lineLost(*port, GetLastError());
    return FT_OK;
}

// A read returns at once with what the driver holds; with nothing there it waits for the
// first byte at most the read time-out (the MAXDWORD, MAXDWORD, constant form of
// COMMTIMEOUTS). 0 means not at all, never "for ever".
FT_STATUS comSetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs, std::uint32_t)
{
    ComPort* port = portOf(handle);
    if (!port)
        return FT_INVALID_HANDLE;
    COMMTIMEOUTS timeouts{};
    if (readTimeoutMs == 0) {
        timeouts.ReadIntervalTimeout = MAXDWORD;
    } else {
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = std::min<std::uint32_t>(readTimeoutMs, MAXDWORD - 1);
    }
    timeouts.WriteTotalTimeoutConstant = WriteTimeoutMs;
    if (!SetCommTimeouts(port->handle, &timeouts)) {
        Report_Diagnostic(ComSettings_Message(port->name, Tr("the time-outs"), GetLastError()));
        return FT_IO_ERROR;
    }
    return FT_OK;
}

const D2xxTable comTable{
    .FT_Open = comOpen,
    .FT_Close = comClose,
    .FT_Read = comRead,
    .FT_Write = comWrite,
    .FT_ResetDevice = comResetDevice,
    .FT_SetBaudRate = comSetBaudRate,
    .FT_SetDataCharacteristics = comSetDataCharacteristics,
    .FT_SetFlowControl = comSetFlowControl,
    .FT_Purge = comPurge,
    .FT_SetTimeouts = comSetTimeouts,
};

// Nothing is opened here: the port is opened by the update run's first step.
BoundTable prepareComBackend(const SerialBackendOptions&, const ConverterInfo& converter,
                             std::string*)
{
    return {&comTable, comOpenConverter, converter};
}

std::vector<ConverterInfo> listComConverters(const SerialBackendOptions&, std::string* error)
{
    return List_ComConverters(error);
}

}  // namespace

// The COM port that FTDI's driver makes for the converter: the default on Windows, after
// FTDI's own library where that reaches the converter. FTDI's driver package installs
// FTD2XX.DLL beside its COM port driver, and through the library the program lowers the
// converter's latency timer, which through the COM port only an administrator can.
extern const SerialBackendRow ComBackendRow{
    .name = "com",
    .help = N_("the COM port of FTDI's driver (default)"),
    .opensListedPort = true,
    .triedFirst = "d2xx",
    .prepare = prepareComBackend,
    .list = listComConverters,
};
