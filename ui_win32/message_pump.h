#pragma once
// The window's thread answers Windows while it is held (an update run, a call of the stick
// library, the reading of the stick after a run): it paints and keeps Windows from showing
// it as not responding, but drops the user's clicks and keys, so that nothing done
// meanwhile is carried out afterwards.

#include <windows.h>

// Whether a queued message is the user's input (a click, a key, a wheel turn, a click on
// the title bar or the borders).
[[nodiscard]] bool Is_UserInput(const MSG& message);

// Dispatches every queued message but the user's input, which is dropped. A click on the
// close box of `mainWindow` is the one input that counts: it sets *closeClicked. A request
// to quit is posted again for the message loop; returns whether one came.
bool Answer_WindowSystem(HWND mainWindow, bool* closeClicked);
