#pragma once
// The ten functions of FTDI's D2XX interface that the serial channel calls, as a table
// filled once at start-up by one backend (the kernel tty, libftdi, or FTDI's own library).
// These are our own declarations, shaped like D2XX: FT_OK (0) is success and every other
// status is failure.

#include <cstdint>

using FT_HANDLE = void*;
using FT_STATUS = std::uint32_t;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

inline constexpr std::uint8_t FT_BITS_8 = 8;
inline constexpr std::uint8_t FT_STOP_BITS_1 = 0;
inline constexpr std::uint8_t FT_PARITY_NONE = 0;
inline constexpr std::uint16_t FT_FLOW_NONE = 0x0000;
inline constexpr std::uint32_t FT_PURGE_RX = 1;
inline constexpr std::uint32_t FT_PURGE_TX = 2;

struct D2xxTable {
    FT_STATUS (*FT_Open)(int deviceNumber, FT_HANDLE* handle);
    FT_STATUS (*FT_Close)(FT_HANDLE handle);
    FT_STATUS (*FT_Read)(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                         std::uint32_t* bytesReturned);
    FT_STATUS (*FT_Write)(FT_HANDLE handle, void* buffer, std::uint32_t bytesToWrite,
                          std::uint32_t* bytesWritten);
    FT_STATUS (*FT_ResetDevice)(FT_HANDLE handle);
    FT_STATUS (*FT_SetBaudRate)(FT_HANDLE handle, std::uint32_t baudRate);
    FT_STATUS (*FT_SetDataCharacteristics)(FT_HANDLE handle, std::uint8_t wordLength,
                                           std::uint8_t stopBits, std::uint8_t parity);
    FT_STATUS (*FT_SetFlowControl)(FT_HANDLE handle, std::uint16_t flowControl,
                                   std::uint8_t xon, std::uint8_t xoff);
    FT_STATUS (*FT_Purge)(FT_HANDLE handle, std::uint32_t mask);
    FT_STATUS (*FT_SetTimeouts)(FT_HANDLE handle, std::uint32_t readTimeoutMs,
                                std::uint32_t writeTimeoutMs);
};

// Installs a table with no converter bound to it, whose device 0 the channel opens, as
// D2XX numbers them: the tests' own tables. A backend's calls are bound to the chosen
// converter by Select_SerialBackend instead (serial_backend.h, serial_port.h). With no
// table installed every call fails with FT_DEVICE_NOT_FOUND.
void Set_D2xxTable(const D2xxTable* table);
// The calls the channel makes: of the way that opened the converter (serial_port.h).
const D2xxTable& Active_D2xxTable();
// Finds no device, and has no handle to act on: what the channel calls without a table.
const D2xxTable& NoDevice_D2xxTable();
