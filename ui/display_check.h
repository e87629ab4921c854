#pragma once
// Starting the window where there is no display. Qt's own answer is an abort (exit 134)
// that suggests reinstalling the program; instead the program says in the user's language
// that it has no display, what the system reported, and the ways on (a desktop session,
// xvfb-run, or the terminal front end), and exits with 1.

#include <string>

// Call right before the QApplication is made. Until Display_Opened(), Qt's messages are
// held back; a fatal one (no window system could be reached) ends the program with our
// message instead.
void Watch_DisplayStart();
// Call right after: the held messages go to standard error as Qt would have written them.
void Display_Opened();

// The message for a start without a display; `systemReason` is what the window system
// reported, or empty.
[[nodiscard]] std::string No_DisplayMessage(const std::string& systemReason);
