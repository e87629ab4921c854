#pragma once
// While a call of the stick library waits (the maker's library may take as long as it
// likes, or hang): the window answers Windows and paints, so that Windows never shows it as
// not responding; clicks and keys are dropped, so that nothing done meanwhile is carried
// out after it; and closing the main window stops the call, which ends its helper, and
// ends the program with no run started. A main window that is not on the screen yet (the
// query at start-up) is shown once the call has waited a second, so that there is
// something to close.

#include <windows.h>

// Called every few milliseconds while the call waits.
void Wait_ForStickLibrary(HWND mainWindow);
