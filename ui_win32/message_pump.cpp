#include "message_pump.h"

namespace {

// Bit 30 of a key message: the key was down before it, a repeat; bit 29: Alt is down.
constexpr LPARAM KeyRepeated = 1 << 30;
constexpr LPARAM AltDown = 1 << 29;

void note(const MSG& message, HWND mainWindow, HWND endButton, DroppedInput* asked)
{
    if (message.hwnd != mainWindow && !IsChild(mainWindow, message.hwnd))
        return;
    const bool fresh = (message.lParam & KeyRepeated) == 0;
    switch (message.message) {
    case WM_NCLBUTTONDOWN:
        if (message.wParam == HTCLOSE && message.hwnd == mainWindow)
            asked->close = true;
        break;
    case WM_SYSKEYDOWN:
        if (message.wParam == VK_F4 && (message.lParam & AltDown) != 0)
            asked->close = true;
        break;
    case WM_KEYDOWN:
        if (fresh && (message.wParam == VK_ESCAPE ||
                      (message.hwnd == endButton &&
                       (message.wParam == VK_RETURN || message.wParam == VK_SPACE))))
            asked->end = true;
        break;
    case WM_LBUTTONUP:
        if (message.hwnd == endButton) {
            RECT rect{};
            GetClientRect(endButton, &rect);
            const POINT at{static_cast<short>(LOWORD(message.lParam)),
                           static_cast<short>(HIWORD(message.lParam))};
            if (PtInRect(&rect, at))
                asked->end = true;
        }
        break;
    default:
        break;
    }
}

}  // namespace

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

bool Answer_WindowSystem(HWND mainWindow, HWND endButton, DroppedInput* asked)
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
            note(message, mainWindow, endButton, asked);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (quit)
        PostQuitMessage(quitCode);
    return quit;
}
