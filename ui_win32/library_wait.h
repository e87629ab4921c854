#pragma once
// While a call of the stick library waits outside an update run (the query at start-up and
// on a logo click, the switch into download mode), which may take as long as the library
// likes, or hang: the window answers Windows and paints, so that Windows never shows it as
// not responding; clicks and keys are dropped, so that nothing done meanwhile is carried
// out after it; but "Ende", Escape, Alt+F4 and the close box close the main window, which
// stops the call, ends its helper, and ends the program with no box and no run after it.
// A main window that is not on the screen yet (the query at start-up) is shown once the
// call has waited a second, so that there is something to close. The wait cursor and the
// status line are the main window's (TForm2).

#include <windows.h>

// Called every few milliseconds while the call waits.
void Wait_ForStickLibrary(HWND mainWindow, HWND endButton);
