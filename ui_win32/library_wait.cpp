#include "library_wait.h"

#include <chrono>

#include "frontend/library_wait_window.h"
#include "message_pump.h"
#include "stick/stick_library.h"
#include "transfer/run_failure.h"
#include "win_form.h"

void Wait_ForStickLibrary(HWND mainWindow, HWND endButton)
{
    if (IsWindow(mainWindow) && !IsWindowVisible(mainWindow) &&
        StickLibrary_CallWaited() >= ShowWindowAfterLibraryWait) {
        Centre_OnScreen(mainWindow);
        ShowWindow(mainWindow, SW_SHOW);
        UpdateWindow(mainWindow);
        SetForegroundWindow(mainWindow);
    }
    DroppedInput asked;
    const bool quit = Answer_WindowSystem(mainWindow, endButton, &asked);
    // The window closes as it does when no call is under way (it ends the program); the
    // call then ends at once, and with it the helper and the library.
    if ((asked.close || asked.end) && IsWindow(mainWindow))
        SendMessageW(mainWindow, WM_CLOSE, 0, 0);
    if (quit || !IsWindow(mainWindow))
        Request_RunStop();
}
