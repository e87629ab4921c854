#include "dialog_keys.h"

namespace {

bool isPushButton(HWND control)
{
    wchar_t name[16] = {};
    GetClassNameW(control, name, 16);
    if (lstrcmpiW(name, L"Button") != 0)
        return false;
    const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// The push button among `window`'s controls that has the focus, or nullptr.
HWND focusedButton(HWND window)
{
    HWND focus = GetFocus();
    return focus && IsChild(window, focus) && isPushButton(focus) ? focus : nullptr;
}

}  // namespace

bool DialogKeys::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_COMMAND:
    {
        const WORD code = HIWORD(wParam);
        HWND control = reinterpret_cast<HWND>(lParam);
        if ((code == BN_SETFOCUS || code == BN_KILLFOCUS) && control && isPushButton(control)) {
            // The default button follows the focus.
            SendMessageW(control, BM_SETSTYLE, code == BN_SETFOCUS ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                         TRUE);
            *result = 0;
            return true;
        }
        // Return with no default button that the dialog manager knows of (IDOK): the
        // focused push button is pressed.
        if (LOWORD(wParam) == IDOK && code == BN_CLICKED && (!control || GetDlgCtrlID(control) == IDOK)) {
            if (HWND button = focusedButton(window))
                SendMessageW(button, BM_CLICK, 0, 0);
            *result = 0;
            return true;
        }
        return false;
    }
    case DM_GETDEFID:
        // The dialog manager asks which button Return presses: the focused one, if any.
        if (HWND button = focusedButton(window)) {
            *result = MAKELRESULT(GetDlgCtrlID(button), DC_HASDEFID);
            return true;
        }
        *result = 0;
        return true;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            focus_ = focus && IsChild(window, focus) ? focus : nullptr;
        } else if (!HIWORD(wParam)) {
            HWND next = focus_ && IsWindow(focus_) && IsWindowVisible(focus_) && IsWindowEnabled(focus_)
                            ? focus_
                            : GetNextDlgTabItem(window, nullptr, FALSE);
            if (next)
                SetFocus(next);
        }
        *result = 0;
        return true;
    default:
        return false;
    }
}
