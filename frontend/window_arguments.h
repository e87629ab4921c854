#pragma once
// The windows' argument text and their one switch, alike for the Qt and the Win32 window:
// the original program searched its command line after the program name for "/d" or "/D".

#include <cstdint>
#include <string>
#include <vector>

// The argument text: the arguments after the program name that are not this program's own
// options, joined with single blanks. Set by start-up, not owned.
extern const char* CmdLineArgs;
// 1 when the argument text holds "/d" or "/D"; decided once, before the window is shown.
extern std::int32_t DebugMode;

// Sets DebugMode from CmdLineArgs.
void Check_DebugSwitch();

// The argument text from the arguments that are not this program's own options: joined
// with single blanks, as the Windows command line after the program name would read.
[[nodiscard]] std::string Argument_Text(const std::vector<std::string>& arguments);
