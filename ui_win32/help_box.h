#pragma once
// The window's answers before it starts (its help, its version, a usage error): in a box,
// since a program started by a double click has no console to print to. The text keeps
// its columns: it is shown in a fixed-pitch font, in a box as wide as its longest line
// (within the screen, where a longer line breaks at a word end).

#include <string>

// `text` is UTF-8; `error`: a usage error, shown with the error box's stop icon.
void Show_StartAnswer(const std::string& text, bool error);
