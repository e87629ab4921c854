#include "dialog_template.h"

namespace {

constexpr short FontPoints = 8;

}  // namespace

DialogTemplate::DialogTemplate(const std::wstring& caption, short width, short height)
{
    // DLGTEMPLATE, then the menu, class, caption and font that follow it.
    const DWORD style = DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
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
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                   reinterpret_cast<const DLGTEMPLATE*>(words_.data()), owner,
                                   procedure, parameter);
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
