#include "converter_chooser.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "control_ids.h"
#include "dialog_template.h"
#include "frontend/window_converter.h"
#include "win_form.h"

namespace {

struct Chooser {
    const std::vector<ConverterInfo>* converters;
};

// Around a column's text, in pixels at 96 dpi: the header's margins and its divider, and
// the cell's.
constexpr int HeadingMargin = 24;
constexpr int CellMargin = 16;

HWND listOf(HWND dialog)
{
    return GetDlgItem(dialog, IdChooserList);
}

// The search starts before the first row (-1) and gives -1 again when no row is selected, so OK
// without a selection counts as cancelled.
INT_PTR chosenRow(HWND dialog)
{
    return SendMessageW(listOf(dialog), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
}

void fill(HWND dialog, const std::vector<ConverterInfo>& converters)
{
    HWND list = listOf(dialog);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const ConverterChooserTexts texts = Converter_ChooserTexts();
    for (int column = 0; column < 3; ++column) {
        std::wstring heading = Wide(texts.headings[static_cast<std::size_t>(column)]);
        LVCOLUMNW spec{};
        spec.mask = LVCF_TEXT | LVCF_SUBITEM;
        spec.pszText = heading.data();
        spec.iSubItem = column;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&spec));
    }
    int row = 0;
    for (const ConverterInfo& converter : converters) {
        const auto cells = Converter_ChooserRow(converter);
        for (int column = 0; column < 3; ++column) {
            std::wstring cell = Wide(cells[static_cast<std::size_t>(column)]);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.iSubItem = column;
            item.pszText = cell.data();
            SendMessageW(list, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW,
                         column == 0 ? 0 : static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
        ++row;
    }
    // Each column as wide as its heading or its widest cell, with the margins the list and
    // its header draw around a text: Wine's LVSCW_AUTOSIZE_USEHEADER cut "Anschluss" to
    // "Anschlu...".
    for (int column = 0; column < 3; ++column) {
        const auto widthOf = [list](const std::string& text) {
            const std::wstring wide = Wide(text);
            return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(wide.c_str())));
        };
        int width = widthOf(texts.headings[static_cast<std::size_t>(column)]) + Scaled(HeadingMargin);
        for (const ConverterInfo& converter : converters)
            width = std::max(width, widthOf(Converter_ChooserRow(converter)[static_cast<std::size_t>(column)]) +
                                        Scaled(CellMargin));
        SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), width);
    }
    LVITEMW first{};
    first.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    first.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
}

INT_PTR CALLBACK chooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        fill(dialog, *reinterpret_cast<Chooser*>(lParam)->converters);
        // The list has the focus, so that the arrow keys choose; Return takes the row.
        SetFocus(listOf(dialog));
        // FALSE tells the dialog manager to leave the focus where it was just set.
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EndDialog(dialog, chosenRow(dialog));
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, -1);
            return TRUE;
        }
        break;
    case WM_NOTIFY:
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // A double click on the empty area has no selected row; without this check it would end
        // the box as a cancel.
        if (header->idFrom == IdChooserList && header->code == NM_DBLCLK && chosenRow(dialog) >= 0) {
            EndDialog(dialog, chosenRow(dialog));
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    return FALSE;
}

}  // namespace

std::optional<std::size_t> Ask_ForConverter(const std::vector<ConverterInfo>& converters)
{
    const ConverterChooserTexts texts = Converter_ChooserTexts();
    DialogTemplate box(Wide(texts.caption), 300, 120);
    box.Add(L"STATIC", Wide(texts.question), IdChooserQuestion, 7, 7, 286, 18, SS_LEFT | SS_NOPREFIX);
    box.Add(WC_LISTVIEWW, L"", IdChooserList, 7, 29, 286, 64,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP);
    box.Add(L"BUTTON", L"OK", IDOK, 187, 99, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP);
    box.Add(L"BUTTON", L"Abbrechen", IDCANCEL, 243, 99, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    Chooser chooser{&converters};
    const INT_PTR chosen = box.Run(nullptr, chooserProc, reinterpret_cast<LPARAM>(&chooser));
    // Also catches -1 from a dialog that could not be created. With three converters, 0 to 2 pass
    // and anything else gives nothing.
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= converters.size())
        return std::nullopt;
    return static_cast<std::size_t>(chosen);
}
