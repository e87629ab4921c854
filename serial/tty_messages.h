#pragma once
// What the user reads when the serial port cannot be used: the port, the system's own
// reason, and what usually fixes it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// open() failed with `error` (an errno value); a busy port names who holds it where the
// system shows it (Port_Holders), else the usual holders.
std::string TtyOpen_Message(const std::string& port, int error);
// The port is open but another program holds its lock (flock failed with `error`); named
// as for a busy port.
std::string TtyLocked_Message(const std::string& port, int error);
// No port was named and sysfs lists no FTDI serial port.
std::string NoFtdiPort_Message();
// A line setting could not be applied (`what`: "115200 baud", ...).
std::string TtySettings_Message(const std::string& port, const std::string& what, int error);
// Reading or writing failed during a run: the converter went away.
std::string TtyLineLost_Message(const std::string& port, int error);

// The programs that hold `port`, other than this one: those that have it open, found
// through /proc (every program for root, our own user's otherwise), and those that hold a
// lock on it (flock, fcntl), which /proc/locks shows of every user. "minicom (pid 1234)",
// joined with ", "; empty when none is visible.
std::string Port_Holders(const std::string& port);
// Only those that hold a lock on it, named the same way.
std::string Port_LockHolders(const std::string& port);
// The name of the program that process `pid` runs, as its command line gives it; "?" when
// /proc does not say.
[[nodiscard]] std::string Process_ProgramName(long pid);
// The processes with a descriptor that `holds` says yes to, given the descriptor's entry
// under /proc/PID/fd and the file it names; in /proc's order, as far as /proc lets us see
// them (every process for root, our own user's otherwise).
[[nodiscard]] std::vector<long> Processes_WithDescriptor(
    const std::function<bool(const std::filesystem::path& entry, const std::filesystem::path& target)>& holds);
// The processes that /proc/locks text `locks` shows holding a lock on the file whose
// device is major:minor and whose inode is `inode`; waiting ones are left out.
[[nodiscard]] std::vector<long> Lock_Holders(std::string_view locks, unsigned major,
                                             unsigned minor, unsigned long inode);
