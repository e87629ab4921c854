#pragma once
// What the terminal front end needs of its console, which differs between the platforms
// (console.cpp for Linux, console_windows.cpp for Windows).

#include <string>

#include <cstdio>

#include "serial/serial_backend.h"

// Once, at start-up: on Windows the UTF-8 code page for the German texts and the
// virtual-terminal mode for colours where the console has it; nothing on Linux.
void Setup_Console();

// Whether standard output and standard input are a terminal (a console on Windows).
[[nodiscard]] bool Output_IsTerminal();
[[nodiscard]] bool Input_IsTerminal();

// Whether the terminal shows the escape sequences of colours: always on Linux, only where
// the console's virtual-terminal mode is on on Windows.
[[nodiscard]] bool Colour_Possible();

// The width of the terminal `out` writes to, in columns; 0 when it does not say.
[[nodiscard]] int Output_Columns(std::FILE* out);

// A stream that throws away what is written to it (for the questions under --quiet).
[[nodiscard]] std::FILE* Open_Discard();

// After a port that could not be opened: who holds it, as one sentence, or empty.
[[nodiscard]] std::string Port_HolderNote(const ConverterInfo& converter);
