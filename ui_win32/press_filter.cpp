#include "press_filter.h"

namespace {

// The keys that press a focused button: Return through the dialog keyboard, Space through
// the button itself.
bool pressesButton(WPARAM key)
{
    return key == VK_RETURN || key == VK_SPACE;
}

}  // namespace

PressFilter::PressFilter(HWND window, HWND button)
    : window_(window)
    , button_(button)
    , rules_({[this] { return IsWindowVisible(window_) && IsWindowEnabled(window_); },
              [this](bool down) { SendMessageW(button_, BM_SETSTATE, down ? TRUE : FALSE, 0); },
              [this] {
                  SendMessageW(window_, WM_COMMAND,
                               MAKEWPARAM(GetDlgCtrlID(button_), BN_CLICKED),
                               reinterpret_cast<LPARAM>(button_));
              }})
{
}

bool PressFilter::Filter(const MSG& message)
{
    // The keyboard went elsewhere (Tab) while a key was down on the button.
    if (rules_.Key_IsDown() && GetFocus() != button_)
        rules_.Forget();
    if (message.hwnd != button_)
        return false;
    const int key = static_cast<int>(message.wParam);
    switch (message.message) {
    case WM_KEYDOWN:
        return pressesButton(message.wParam) &&
               rules_.Key_Down(key, (message.lParam & (1 << 30)) != 0);
    case WM_KEYUP:
        return pressesButton(message.wParam) && rules_.Key_Up(key);
    case WM_CHAR:
        // Return's and Space's characters: the keys were taken above.
        return message.wParam == L'\r' || message.wParam == L' ';
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return rules_.Mouse_Down();
    case WM_LBUTTONUP:
        return rules_.Mouse_Up();
    default:
        return false;
    }
}
