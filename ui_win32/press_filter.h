#pragma once
// The main window's "Update" under the rules of a deliberate press
// (frontend/deliberate_press.h). The message loop hands every message to Filter before
// the dialog keyboard sees it, which would press the focused button at every repeat of
// Return; the keys and clicks that reach the button go to the rules, and what they do not
// take is dropped. A key message's bit 30 says that the key was down before it: a repeat,
// or a key already held when the window got the keyboard.

#include <windows.h>

#include "frontend/deliberate_press.h"

class PressFilter {
public:
    PressFilter(HWND window, HWND button);
    PressFilter(const PressFilter&) = delete;
    PressFilter& operator=(const PressFilter&) = delete;

    // True when the message is taken here: dropped, or a deliberate key press carried out
    // as a click of the button.
    bool Filter(const MSG& message);

    DeliberatePress& Rules() { return rules_; }

private:
    HWND window_;
    HWND button_;
    DeliberatePress rules_;
};
