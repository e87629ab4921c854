#include "serial/serial_channel.h"

#include "serial/d2xx_table.h"
#include "serial/line_status.h"
#include "serial/serial_port.h"
#include "report/main_window_outputs.h"

namespace {

// The one device handle of the program; null while the channel is closed.
FT_HANDLE ComHandle = nullptr;
// ComHandle was opened by Hold_ComPort and waits for Open_ComPort to configure it.
bool PortHeld = false;

constexpr std::uint32_t BaudRate = 115200;
constexpr std::uint32_t ReadTimeoutMs = 1;
constexpr std::uint32_t WriteTimeoutMs = 0;
constexpr int WriteAttempts = 10;

// Closes after a failed configuration step. The handle is cleared so that the run's
// failure state, which calls Close_ComPort again, does not close it a second time.
void closeHandle()
{
    const D2xxTable& ft = Active_D2xxTable();
    if (ComHandle != nullptr)
        ft.FT_Close(ComHandle);  // the status of a close is of no use to anyone here
    ComHandle = nullptr;
    PortHeld = false;
}

}  // namespace

std::int32_t Hold_ComPort()
{
    if (PortHeld)
        return 0;
    closeHandle();
    if (Open_ChosenPort(&ComHandle) != FT_OK) {
        ComHandle = nullptr;
        return -1;
    }
    PortHeld = true;
    return 0;
}

std::int32_t Open_ComPort()
{
    // A line lost in an earlier run says nothing about this one.
    Clear_LineLost();

    // A held port is open already; its first step, the open, has succeeded. The open
    // hands the chosen converter to its backend, whose calls are the active ones after it.
    if (PortHeld) {
        PortHeld = false;
    } else if (Open_ChosenPort(&ComHandle) != FT_OK) {
        // A failed open leaves whatever the library wrote; clear it so nothing is closed.
        ComHandle = nullptr;
        return -1;
    }
    const D2xxTable& ft = Active_D2xxTable();
    if (ft.FT_ResetDevice(ComHandle) != FT_OK) {
        closeHandle();
        return -2;
    }
    // Written once the device has answered the reset, so that it stands in the log also
    // when a later setting fails.
    Log_Line("USB-Mode 115200 Baud");
    if (ft.FT_SetBaudRate(ComHandle, BaudRate) != FT_OK) {
        closeHandle();
        return -3;
    }
    if (ft.FT_SetDataCharacteristics(ComHandle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE)
        != FT_OK) {
        closeHandle();
        return -4;
    }
    if (ft.FT_SetFlowControl(ComHandle, FT_FLOW_NONE, 0, 0) != FT_OK) {
        closeHandle();
        return -5;
    }
    if (ft.FT_SetTimeouts(ComHandle, ReadTimeoutMs, WriteTimeoutMs) != FT_OK) {
        closeHandle();
        return -6;
    }
    // Drops whatever the boot loader or the line left over from before this run.
    if (ft.FT_Purge(ComHandle, FT_PURGE_RX | FT_PURGE_TX) != FT_OK) {
        closeHandle();
        return -7;
    }
    return 0;
}

void Purge_ComInput()
{
    if (ComHandle != nullptr)
        Active_D2xxTable().FT_Purge(ComHandle, FT_PURGE_RX);
}

void Close_ComPort()
{
    // Also reached after a failed open, when there is no handle left to close.
    closeHandle();
}

std::int32_t Read_ComByte()
{
    std::uint8_t byte = 0;
    std::uint32_t received = 0;
    if (Active_D2xxTable().FT_Read(ComHandle, &byte, 1, &received) != FT_OK || received == 0)
        return -1;
    return byte;
}

void Write_ComByte(std::uint8_t byte)
{
    std::uint8_t buffer = byte;
    std::uint32_t written = 0;
    const D2xxTable& ft = Active_D2xxTable();
    // A full transmit queue reports success with nothing written; ten tries and the byte is
    // dropped, and the answer time-out of the run resends the whole packet.
    for (int attempt = 0; written == 0 && attempt < WriteAttempts; ++attempt) {
        if (ft.FT_Write(ComHandle, &buffer, 1, &written) != FT_OK)
            return;
    }
}
