#pragma once
// What the options say that differs between the platforms: whether the virtual stick can
// be started, the terminal's closing notes (where the history lives, how to stop), and
// whether a port is the program's own terminal (platform_options.cpp for Linux, platform_options_windows.cpp for Windows).

#include <string>

// Whether --simulate can start the virtual stick here.
[[nodiscard]] bool Simulate_Offered();

// The terminal help's closing notes (questions, stopping, the history, the exit status);
// translated.
[[nodiscard]] std::string Platform_TerminalNotes();

// Whether `port` is the terminal the tool runs in (/dev/tty, the controlling terminal, the
// terminal of standard input, output or error): frames written there would land in the
// user's own terminal.
[[nodiscard]] bool Port_IsOwnTerminal(const std::string& port);
