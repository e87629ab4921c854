#include "dialog_template.h"

namespace {

constexpr short FontPoints = 8;
// Posted to itself when the modal loop shows the box.
constexpr UINT ShownMessage = WM_APP + 0x56;
constexpr wchar_t RunProperty[] = L"VAROKey.DialogRun";

struct DialogRun {
    DLGPROC procedure;
    LPARAM parameter;
};

// Around the box's own procedure: once the box is on screen, it is made the foreground
// window and the active one. DS_SETFOREGROUND alone asks for that before the box is shown,
// which Wine grants but then draws the box's title bar inactive.
INT_PTR CALLBACK runProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        const auto* run = reinterpret_cast<const DialogRun*>(lParam);
        SetPropW(dialog, RunProperty, const_cast<DialogRun*>(run));
        return run->procedure(dialog, message, wParam, run->parameter);
    }
    const auto* run = static_cast<const DialogRun*>(GetPropW(dialog, RunProperty));
    // The modal loop shows the box once its queue is empty: then it is asked to the front.
    if (message == WM_SHOWWINDOW && wParam)
        PostMessageW(dialog, ShownMessage, 0, 0);
    if (message == ShownMessage) {
        SetForegroundWindow(dialog);
        SetActiveWindow(dialog);
        // Drawn as what it is now: the active window.
        if (GetActiveWindow() == dialog)
            SendMessageW(dialog, WM_NCACTIVATE, TRUE, 0);
        return TRUE;
    }
    if (message == WM_NCDESTROY)
        RemovePropW(dialog, RunProperty);
    return run ? run->procedure(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace

DialogTemplate::DialogTemplate(const std::wstring& caption, short width, short height)
{
    // DLGTEMPLATE, then the menu, class, caption and font that follow it. DS_SETFOREGROUND:
    // the box opens active, where the keyboard goes, also before the program has a window
    // of its own (the help, the converter chooser); see runProc.
    const DWORD style = DS_SETFONT | DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND | WS_POPUP |
                        WS_CAPTION | WS_SYSMENU;
    word(LOWORD(style));
    word(HIWORD(style));
    word(0);  // extended style
    word(0);
    countAt_ = words_.size();
    word(0);  // number of controls, counted by Add
    word(0);  // x
    word(0);  // y
    word(static_cast<WORD>(width));
    word(static_cast<WORD>(height));
    word(0);  // no menu
    word(0);  // the dialog class
    text(caption);
    word(FontPoints);
    text(L"MS Sans Serif");
}

void DialogTemplate::Add(const wchar_t* className, const std::wstring& value, WORD id, short x,
                         short y, short width, short height, DWORD style)
{
    // Each DLGITEMTEMPLATE starts on a DWORD boundary.
    align();
    style |= WS_CHILD | WS_VISIBLE;
    word(LOWORD(style));
    word(HIWORD(style));
    word(0);  // extended style
    word(0);
    word(static_cast<WORD>(x));
    word(static_cast<WORD>(y));
    word(static_cast<WORD>(width));
    word(static_cast<WORD>(height));
    word(id);
    text(className);
    text(value);
    word(0);  // no creation data
    ++words_[countAt_];
}

INT_PTR DialogTemplate::Run(HWND owner, DLGPROC procedure, LPARAM parameter) const
{
    DialogRun run{procedure, parameter};
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                   reinterpret_cast<const DLGTEMPLATE*>(words_.data()), owner,
                                   runProc, reinterpret_cast<LPARAM>(&run));
}

void DialogTemplate::word(WORD value)
{
    words_.push_back(value);
}

void DialogTemplate::text(const std::wstring& value)
{
    for (const wchar_t c : value)
        word(static_cast<WORD>(c));
    word(0);
}

void DialogTemplate::align()
{
    // The buffer starts DWORD-aligned (std::vector's allocation), so an even number of
    // WORDs keeps the next item aligned.
    if (words_.size() % 2 != 0)
        word(0);
}
