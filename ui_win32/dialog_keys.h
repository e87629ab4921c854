#pragma once
// The keyboard of a dialog for the program's own windows, which are not dialogs of the
// system's dialog manager but are run through IsDialogMessage: the focused push button is
// drawn as the default one and Return presses it, as on the original forms; the focus
// comes back to the control that had it when the window is active again (an ordinary
// window would give it to itself, and Return would then press nothing). Tab and Shift+Tab
// walk the controls that have WS_TABSTOP in their order of creation (IsDialogMessage).
//
// The push buttons need BS_NOTIFY, so that their parent hears when they get the focus.

#include <windows.h>

class DialogKeys {
public:
    // Call first in the window procedure of the window whose controls these are (the
    // notifications of controls on a panel must reach it too). Returns true when the
    // message was handled, with its result in `result`.
    bool Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    HWND focus_ = nullptr;  // the control that had the focus when the window went inactive
};
