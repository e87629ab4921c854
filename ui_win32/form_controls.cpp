#include "form_controls.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "picture.h"
#include "win_form.h"

FormFonts::FormFonts(const FormLayout& layout)
{
    fonts_.emplace_back(nullptr, Designed_Font(Wide(layout.font.face).c_str(), layout.font.pixels));
    for (const ControlLayout& row : layout.controls) {
        const bool known = std::any_of(fonts_.begin(), fonts_.end(), [&row](const auto& made) {
            return made.first == row.font;
        });
        if (row.font && !known)
            fonts_.emplace_back(row.font, Designed_Font(Wide(row.font->face).c_str(), row.font->pixels));
    }
}

FormFonts::~FormFonts()
{
    for (const auto& [font, handle] : fonts_)
        DeleteObject(handle);
}

HFONT FormFonts::Of(const DesignedFont* font) const
{
    for (const auto& [designed, handle] : fonts_) {
        if (designed == font)
            return handle;
    }
    return fonts_.front().second;
}

HWND Make_FormWindow(const wchar_t* className, const FormLayout& layout, const FormFonts& fonts)
{
    HWND window = Make_DialogWindow(className, Wide(layout.caption), layout.clientWidth,
                                    layout.clientHeight, nullptr);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.Of(nullptr)), FALSE);
    return window;
}

namespace {

HWND makeControl(HWND parent, const ControlLayout& row, int id, HFONT font, const wchar_t* panelClass)
{
    const std::wstring text = Wide(row.text);
    const DWORD tabStop = row.focusOrder > 0 ? WS_TABSTOP : 0;
    switch (row.kind) {
    case ControlKind::eLabel:
        return Make_Label(parent, id, row.left, row.top, text, font);
    case ControlKind::eButton:
        // BS_NOTIFY: the window hears when a button gets the focus, so that Return presses it.
        return Make_Control(parent, L"BUTTON", text, BS_PUSHBUTTON | BS_NOTIFY | tabStop, id,
                            row.left, row.top, row.width, row.height, font);
    case ControlKind::ePicture:
        return Make_Picture(parent, id, row.left, row.top, row.width, row.height, row.picture,
                            row.centred);
    case ControlKind::eProgressBar:
    {
        HWND bar = Make_Control(parent, PROGRESS_CLASSW, L"", PBS_SMOOTH | tabStop, id, row.left,
                                row.top, row.width, row.height, font);
        SendMessageW(bar, PBM_SETRANGE32, 0, 100);
        SendMessageW(bar, PBM_SETPOS, 0, 0);
        return bar;
    }
    case ControlKind::eMemo:
    {
        HWND memo = Make_Control(parent, L"EDIT", text,
                                 ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL |
                                     WS_BORDER | tabStop,
                                 id, row.left, row.top, row.width, row.height, font);
        SendMessageW(memo, EM_SETLIMITTEXT, 0, 0);  // the log of many runs
        return memo;
    }
    case ControlKind::ePanel:
    {
        // The panel carries other controls: Tab and the dialog keys walk into it.
        HWND panel = Make_Control(parent, panelClass ? panelClass : L"STATIC", L"", WS_CLIPSIBLINGS,
                                  id, row.left, row.top, row.width, row.height, font);
        SetWindowLongPtrW(panel, GWL_EXSTYLE, WS_EX_CONTROLPARENT);
        return panel;
    }
    }
    return nullptr;
}

}  // namespace

std::vector<HWND> Build_FormControls(HWND form, const FormLayout& layout, const FormFonts& fonts,
                                     int firstId, const wchar_t* panelClass)
{
    std::vector<HWND> controls;
    for (const ControlLayout& row : layout.controls) {
        HWND parent = row.parent < 0 ? form : controls.at(static_cast<std::size_t>(row.parent));
        const int id = firstId + static_cast<int>(controls.size());
        controls.push_back(makeControl(parent, row, id, fonts.Of(row.font), panelClass));
    }
    // Tab walks the tab stops in the order of the window's children: each one placed after
    // the one before it in the table's keyboard order.
    HWND previous = nullptr;
    for (int rank = 1;; ++rank) {
        const auto found = std::find_if(layout.controls.begin(), layout.controls.end(),
                                        [rank](const ControlLayout& row) { return row.focusOrder == rank; });
        if (found == layout.controls.end())
            break;
        HWND control = controls[static_cast<std::size_t>(found - layout.controls.begin())];
        if (previous && GetParent(previous) == GetParent(control))
            SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = control;
    }
    return controls;
}
