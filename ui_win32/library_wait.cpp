#include "library_wait.h"

#include <chrono>

#include "stick/stick_library.h"
#include "transfer/run_failure.h"
#include "user_download_unit.h"
#include "win_form.h"

namespace {

constexpr auto ShowAfter = std::chrono::milliseconds(1000);

}  // namespace

void Wait_ForStickLibrary(HWND mainWindow)
{
    if (IsWindow(mainWindow) && !IsWindowVisible(mainWindow) &&
        StickLibrary_CallWaited() >= ShowAfter) {
        Centre_OnScreen(mainWindow);
        ShowWindow(mainWindow, SW_SHOW);
        UpdateWindow(mainWindow);
    }
    MSG message;
    bool quit = false;
    int quitCode = 0;
    bool closeClicked = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            quitCode = static_cast<int>(message.wParam);
            continue;
        }
        if (Is_UserInput(message)) {
            // The close box is the one click that counts.
            if (message.message == WM_NCLBUTTONDOWN && message.wParam == HTCLOSE &&
                message.hwnd == mainWindow)
                closeClicked = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The window closes as it does when no call is under way (it ends the program); the
    // call then ends at once, and with it the helper and the library.
    if (closeClicked && IsWindow(mainWindow))
        SendMessageW(mainWindow, WM_CLOSE, 0, 0);
    if (quit || !IsWindow(mainWindow))
        Request_RunStop();
    if (quit)
        PostQuitMessage(quitCode);
}
