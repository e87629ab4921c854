#pragma once
// What the options say that differs between the platforms: the converter's backends and
// ports, the libraries' names, whether the virtual stick can be started, and where the
// history lives (platform_options.cpp for Linux, platform_options_windows.cpp for Windows).

#include <string>

// The backend used when --backend is not given: "tty" on Linux, "com" on Windows.
[[nodiscard]] const char* Default_SerialBackend();
[[nodiscard]] bool Known_SerialBackend(const std::string& name);
// The usage error for another name, with %s for it; translated.
[[nodiscard]] const char* Unknown_BackendMessage();
// Whether --simulate can start the virtual stick here.
[[nodiscard]] bool Simulate_Offered();

// The help's lines on the options both front ends take, and the terminal's closing notes
// (questions, stopping, the history, the exit status); translated.
[[nodiscard]] std::string Platform_OptionsHelp();
[[nodiscard]] std::string Platform_TerminalNotes();
