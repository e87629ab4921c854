#include "message_box.h"

namespace {

HHOOK relabelHook = nullptr;

// The box's buttons are named once it exists and before it is seen: a hook on the thread
// that sees the box become active.
LRESULT CALLBACK relabel(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        SetDlgItemTextW(box, IDOK, L"OK");
        SetDlgItemTextW(box, IDCANCEL, L"Abbrechen");
        UnhookWindowsHookEx(relabelHook);
        relabelHook = nullptr;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int show(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    relabelHook = SetWindowsHookExW(WH_CBT, relabel, nullptr, GetCurrentThreadId());
    // Task-modal: every window of the program waits for the answer, also before the main
    // window is shown (it has no owner then).
    const int answer = MessageBoxW(owner, text.c_str(), caption.c_str(), type | MB_TASKMODAL);
    if (relabelHook) {
        UnhookWindowsHookEx(relabelHook);
        relabelHook = nullptr;
    }
    return answer;
}

}  // namespace

BoxAnswer Message_Box(HWND owner, const std::wstring& text, const std::wstring& caption,
                      bool hasCancel)
{
    const int answer = show(owner, text, caption, (hasCancel ? MB_OKCANCEL : MB_OK) | MB_DEFBUTTON1);
    return answer == IDOK ? BoxAnswer::Ok : BoxAnswer::Cancel;
}

void Show_Exception(HWND owner, const std::wstring& text)
{
    show(owner, text, ApplicationTitle, MB_OK | MB_ICONSTOP);
}
