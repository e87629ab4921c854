#pragma once
// The window's thread answers Windows while it is held (an update run, a call of the stick
// library, the reading of the stick after a run): it paints and keeps Windows from showing
// it as not responding, but drops the user's clicks and keys, so that nothing done
// meanwhile is carried out afterwards.

#include <windows.h>

// Whether a queued message is the user's input (a click, a key, a wheel turn, a click on
// the title bar or the borders).
[[nodiscard]] bool Is_UserInput(const MSG& message);

// What the dropped input of the main window asked for: to close it (its close box, or
// Alt+F4), or to end the program ("Ende" clicked, or Return or Space on it, or Escape).
// Which of them counts is the caller's to say: during an update only a close, held until
// the run has ended.
struct DroppedInput {
    bool close = false;
    bool end = false;
};

// Dispatches every queued message but the user's input, which is dropped and noted in
// `asked` (`endButton`: the main window's "Ende"). A request to quit is posted again for
// the message loop; returns whether one came.
bool Answer_WindowSystem(HWND mainWindow, HWND endButton, DroppedInput* asked);
