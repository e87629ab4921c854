#include "message_pump.h"

bool Is_UserInput(const MSG& message)
{
    const UINT m = message.message;
    if (m >= WM_KEYFIRST && m <= WM_KEYLAST)
        return true;
    // Buttons and the wheel; moving the mouse is no input to a control.
    if (m > WM_MOUSEMOVE && m <= WM_MOUSELAST)
        return true;
    // The title bar and the borders: a drag or a menu there would hold the thread in the
    // system's own loop and stall what holds it.
    if (m >= WM_NCLBUTTONDOWN && m <= WM_NCXBUTTONDBLCLK)
        return true;
    return false;
}

bool Answer_WindowSystem(HWND mainWindow, bool* closeClicked)
{
    MSG message;
    bool quit = false;
    int quitCode = 0;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            quitCode = static_cast<int>(message.wParam);
            continue;
        }
        if (Is_UserInput(message)) {
            if (message.message == WM_NCLBUTTONDOWN && message.wParam == HTCLOSE &&
                message.hwnd == mainWindow)
                *closeClicked = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (quit)
        PostQuitMessage(quitCode);
    return quit;
}
