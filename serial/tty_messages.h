#pragma once
// What the user reads when the serial port cannot be used: the port, the system's own
// reason, and what usually fixes it.

#include <string>

// open() failed with `error` (an errno value).
std::string TtyOpen_Message(const std::string& port, int error);
// The port is open but another program holds its lock (flock failed with `error`).
std::string TtyLocked_Message(const std::string& port, int error);
// No port was named and sysfs lists no FTDI serial port.
std::string NoFtdiPort_Message();
// A line setting could not be applied (`what`: "115200 baud", ...).
std::string TtySettings_Message(const std::string& port, const std::string& what, int error);
// Reading or writing failed during a run: the converter went away.
std::string TtyLineLost_Message(const std::string& port, int error);

// The programs that hold `port` open, found through /proc: "minicom (pid 1234)", joined
// with ", ". Empty when none is visible (programs of other users are hidden from us
// unless we are root).
std::string Port_Holders(const std::string& port);
