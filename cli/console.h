#pragma once
// What the terminal front end needs of its console, which differs between the platforms
// (console_posix.cpp for Linux, console_windows.cpp for Windows).

#include <cstdio>
#include <string>
#include <string_view>

// Once, at start-up: on Windows the UTF-8 code pages for the answers typed in and the
// virtual-terminal mode for colours where the console has it, all put back as they were
// when the program ends (exit(), as every end of the terminal program does, Ctrl+C
// included); nothing on Linux.
void Setup_Console();

// Every text the terminal front end prints goes through these. On Linux they are stdio's;
// on Windows a console gets the text through WriteConsoleW, as UTF-16: the C run-time's
// own writes to a console pass each byte through the ANSI code page (under Wine they show
// "GewÃ¤hrleistung" and the colours' escape sequences as text), whatever the console's
// code page says. A pipe or a file gets the UTF-8 bytes as they are. On a terminal or a
// console the lines are broken at word ends for its width (frontend/text_wrap.h), which
// the terminal would otherwise break inside a word.
void Write_Text(std::FILE* out, std::string_view text);
void Print_Text(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As Write_Text, but never broken: what is read as one line also on a terminal (JSON).
void Write_Verbatim(std::FILE* out, std::string_view text);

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

// While an update runs, what is typed on the terminal is not shown (it would break the
// progress bar), and afterwards it is thrown away, so that it never reaches the shell
// once the program has ended: as the window drops clicks and keys made during a run.
// Release returns whether anything had been typed. Nothing happens when standard input
// is no terminal, or (on Linux) when the program runs in the background.
void Hold_TypedInput();
[[nodiscard]] bool Release_TypedInput();

// Whether writing `out` failed (a full disk, a file-size limit), with the system's reason.
[[nodiscard]] bool Output_Failed(std::FILE* out, std::string* reason);
