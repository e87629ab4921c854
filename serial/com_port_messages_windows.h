#pragma once
// What the user reads when a COM port cannot be used: the port, Windows's own reason
// (FormatMessage) and what usually fixes it.

#include <cstdint>
#include <string>

// CreateFile on the port failed with `error` (GetLastError).
[[nodiscard]] std::string ComOpen_Message(const std::string& port, std::uint32_t error);
// No port was named and Windows lists no COM port of an FTDI converter.
[[nodiscard]] std::string NoFtdiComPort_Message();
// A line setting could not be applied (`what`: "115200 baud", ...).
[[nodiscard]] std::string ComSettings_Message(const std::string& port, const std::string& what,
                                              std::uint32_t error);
// Reading or writing failed during a run: the converter went away.
[[nodiscard]] std::string ComLineLost_Message(const std::string& port, std::uint32_t error);
