#pragma once
// Small dialogs built in memory from a template, as the resource compiler would build
// them: the system's dialog manager then gives them a dialog's keyboard (Return presses
// the default button, Escape cancels, Tab walks the controls) and scales them with the
// dialog font. Positions and sizes are in dialog units of "MS Sans Serif" 8 pt, the font
// of the program's windows.

#include <windows.h>

#include <string>
#include <vector>

class DialogTemplate {
public:
    DialogTemplate(const std::wstring& caption, short width, short height);

    // A control of a system class given by its name ("BUTTON", "STATIC", "EDIT",
    // WC_LISTVIEWW), with WS_CHILD | WS_VISIBLE added to `style`.
    void Add(const wchar_t* className, const std::wstring& text, WORD id, short x, short y,
             short width, short height, DWORD style);

    // Runs the dialog modally over `owner` (nullptr: over the desktop, centred), the
    // foreground window and active once it is shown; returns what `procedure` passed to
    // EndDialog.
    INT_PTR Run(HWND owner, DLGPROC procedure, LPARAM parameter) const;

private:
    void word(WORD value);
    void text(const std::wstring& value);
    void align();

    std::vector<WORD> words_;
    std::size_t countAt_ = 0;  // where the number of controls stands
};
