#pragma once
// What the options say that differs between the platforms: whether the virtual stick can
// be started, the terminal's closing notes (where the history lives, how to stop), and
// whether a port is the program's own terminal (platform_options_posix.cpp for Linux,
// platform_options_windows.cpp for Windows).

#include <string>

// The window program's own name, which begins its messages on the command line:
// "varokeyupdate" on Linux, "VAROKeyUpdate" (VAROKeyUpdate.exe) on Windows.
[[nodiscard]] const char* Platform_WindowProgramName();

// Whether --simulate can start the virtual stick here.
[[nodiscard]] bool Simulate_Offered();

// The terminal help's closing notes (questions, stopping, the history, the exit status);
// translated.
[[nodiscard]] std::string Platform_TerminalNotes();

// The window help's closing notes: how it is started, and what it passes on; translated.
[[nodiscard]] std::string Platform_WindowNotes();

// The help lines of --port and --stick-library, with this platform's examples (a serial
// device and libkorva.so, or a COM port and KORVADLL.DLL); translated.
[[nodiscard]] std::string Platform_PortHelp();
[[nodiscard]] std::string Platform_StickLibraryHelp();

// "No FTDI converter has the USB serial number "%s" (...)", with how a port is named
// here instead; translated, for one string argument.
[[nodiscard]] const char* Platform_UnknownSerialPattern();

// "No FTDI converter found", with where this system shows the converter and what
// usually hides it; translated.
[[nodiscard]] const char* Platform_NoConverterMessage();

// "No FTDI converter found" for a window's user, who has no terminal at hand: what to
// check (the cable, the driver) and where the system shows the converter; translated.
[[nodiscard]] const char* Platform_WindowNoConverterMessage();

// Whether `port` is the terminal the tool runs in (/dev/tty, the controlling terminal, the
// terminal of standard input, output or error): frames written there would land in the
// user's own terminal.
[[nodiscard]] bool Port_IsOwnTerminal(const std::string& port);
