#include "help_box.h"

#include <windows.h>

#include <algorithm>

#include "control_ids.h"
#include "dialog_template.h"
#include "message_box.h"
#include "win_form.h"

namespace {

// Between the text and the box's edges, and between the text and OK, in pixels at 96 dpi.
constexpr int Margin = 11;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 23;

// The text in the edit's line breaks ("\r\n"), and the width and count of its lines in
// the fixed-pitch font.
struct HelpText {
    std::wstring lines;
    int widest = 0;
    int count = 0;
};

HelpText measured(HWND edit, const std::string& text)
{
    HelpText help;
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    std::wstring line;
    const auto endLine = [&] {
        SIZE size{};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        help.widest = std::max<int>(help.widest, size.cx);
        ++help.count;
        help.lines += line;
        line.clear();
    };
    for (const wchar_t c : Wide(text)) {
        if (c == L'\n') {
            endLine();
            help.lines += L"\r\n";
        } else {
            line += c;
        }
    }
    endLine();
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    return help;
}

// The box as wide as the help's longest line, so that no line is cut at its right edge,
// and as high as its lines, both within the screen's work area; on a screen too narrow
// for it the edit breaks the lines at word ends (it has no horizontal scrolling).
void fitToText(HWND dialog, HWND edit, const HelpText& help)
{
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT editFrame{}, editClient{}, outer{}, client{};
    GetWindowRect(edit, &editFrame);
    GetClientRect(edit, &editClient);
    GetWindowRect(dialog, &outer);
    GetClientRect(dialog, &client);
    // The edit's own margins, borders and scroll bar around its text.
    const DWORD margins = static_cast<DWORD>(SendMessageW(edit, EM_GETMARGINS, 0, 0));
    const int editExtra = (editFrame.right - editFrame.left) - editClient.right + LOWORD(margins) +
                          HIWORD(margins) + 2;
    const int editExtraHeight = (editFrame.bottom - editFrame.top) - editClient.bottom + 4;
    const int dialogExtra = (outer.right - outer.left) - client.right;
    const int dialogExtraHeight = (outer.bottom - outer.top) - client.bottom;
    const int margin = Scaled(Margin);

    TEXTMETRICW metrics{};
    HDC dc = GetDC(edit);
    HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(edit, dc);

    const int maxEditWidth = (area.right - area.left) - dialogExtra - 2 * margin;
    const int editWidth = std::min(help.widest + editExtra, maxEditWidth);
    const int buttonHeight = Scaled(ButtonHeight);
    const int maxEditHeight = (area.bottom - area.top) - dialogExtraHeight - 3 * margin - buttonHeight;
    const int editHeight = std::min<int>(help.count * metrics.tmHeight + editExtraHeight, maxEditHeight);

    SetWindowPos(edit, nullptr, margin, margin, editWidth, editHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    const int clientWidth = editWidth + 2 * margin;
    const int clientHeight = editHeight + 3 * margin + buttonHeight;
    SetWindowPos(GetDlgItem(dialog, IDOK), nullptr, clientWidth - margin - Scaled(ButtonWidth),
                 margin + editHeight + margin, Scaled(ButtonWidth), buttonHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    const int width = clientWidth + dialogExtra;
    const int height = clientHeight + dialogExtraHeight;
    SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK helpProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        HWND text = GetDlgItem(dialog, IdHelpText);
        SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
        const HelpText help = measured(text, *reinterpret_cast<const std::string*>(lParam));
        SetWindowTextW(text, help.lines.c_str());
        fitToText(dialog, text, help);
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
    // Sized to the text once it is measured (fitToText).
    DialogTemplate box(ApplicationTitle, 440, 262);
    box.Add(L"EDIT", L"", IdHelpText, 7, 7, 426, 228,
            ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    box.Add(L"BUTTON", L"OK", IDOK, 383, 241, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP);
    box.Run(nullptr, helpProc, reinterpret_cast<LPARAM>(&text));
}
