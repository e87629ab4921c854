/*
 * Shows a start-up text in one of two ways: an error goes to the error box, other text to a modal
 * dialog with a scrollable read-only edit control. helpProc receives the text by address and fills
 * the control while the dialog is being set up.
 */
#include "help_box.h"

#include <windows.h>

#include "control_ids.h"
#include "dialog_template.h"
#include "message_box.h"
#include "win_form.h"

namespace {

INT_PTR CALLBACK helpProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        HWND text = GetDlgItem(dialog, IdHelpText);
        SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
        std::wstring lines;
        // An edit control breaks lines at "\r\n", so "a\nb" becomes "a\r\nb". The text is expected
        // to hold bare "\n"; an existing "\r\n" would get a second "\r".
        for (const wchar_t c : Wide(*reinterpret_cast<const std::string*>(lParam))) {
            if (c == L'\n')
                lines += L'\r';
            lines += c;
        }
        SetWindowTextW(text, lines.c_str());
        // OK has the focus: Return and Escape close the box.
        SetFocus(GetDlgItem(dialog, IDOK));
        return FALSE;
    }
    // OK, Return, Escape and the close box.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void Show_StartAnswer(const std::string& text, bool error)
{
    if (error) {
        Show_Exception(nullptr, Wide(text));
        return;
    }
    DialogTemplate box(ApplicationTitle, 440, 262);
    box.Add(L"EDIT", L"", IdHelpText, 7, 7, 426, 228,
            ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL |
                WS_BORDER | WS_TABSTOP);
    box.Add(L"BUTTON", L"OK", IDOK, 383, 241, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP);
    box.Run(nullptr, helpProc, reinterpret_cast<LPARAM>(&text));
}
