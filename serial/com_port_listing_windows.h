#pragma once
// The COM ports of FTDI converters (USB vendor id 0403) as Windows lists them through
// SetupAPI, with their USB serial numbers, and the names a COM port goes by.

#include <string>
#include <vector>

#include "serial/serial_backend.h"

// The FTDI converters' COM ports, in the order of their COM numbers. An empty list with an
// empty `error` means none is plugged in.
[[nodiscard]] std::vector<ConverterInfo> List_ComConverters(std::string* error);

// The device behind `port` when Windows lists it among its ports and it is no FTDI
// converter ("Kommunikationsanschluss (COM1)", "Silicon Labs CP210x USB to UART Bridge
// (COM4)"); empty for an FTDI converter's port and for one Windows does not list.
[[nodiscard]] std::string ComPort_OtherDevice(const std::string& port);

// Whether `port` names a COM port ("COM5", "com12", "\\.\COM5") rather than a USB serial
// number.
[[nodiscard]] bool ComPort_IsName(const std::string& port);
// "\\.\COM5": the name CreateFile needs for every COM number, COM10 and above included.
[[nodiscard]] std::string ComPort_DevicePath(const std::string& port);
// "COM5": the name the user knows from the Device Manager.
[[nodiscard]] std::string ComPort_DisplayName(const std::string& port);

// Takes a device instance id apart: "FTDIBUS\VID_0403+PID_6001+A10KZ3BDA\0000" (FTDI's
// own driver) or "USB\VID_0403&PID_6001\A10KZ3BD" (Windows's). False when the device is
// not an FTDI one; `serial` is empty when the id holds none.
[[nodiscard]] bool FtdiInstanceId_Serial(const std::string& instanceId, std::string* serial);
