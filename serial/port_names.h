#pragma once
// What a port's name looks like on this platform: a device path on Linux (/dev/ttyUSB0,
// /dev/serial/by-id/...), a COM name on Windows (COM5). One file per platform:
// port_names_posix.cpp, port_names_windows.cpp. Port_IsPath is declared in serial_backend.h.

#include <string>

// Whether two names reach the same port (a by-id link and its device, "COM5" and
// "\\.\COM5").
[[nodiscard]] bool Ports_Same(const std::string& a, const std::string& b);
