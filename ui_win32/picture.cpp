/*
 * Draws bitmaps through owner-drawn static controls. Make_Picture stores the bitmap handle and the
 * placement as window properties, and Draw_Picture reads them back from the control named in the
 * DRAWITEMSTRUCT, so the parent window keeps no drawing state.
 */
#include "picture.h"

#include "win_form.h"

namespace {

constexpr wchar_t BitmapProperty[] = L"VAROKey.Bitmap";
constexpr wchar_t CentredProperty[] = L"VAROKey.Centred";

}  // namespace

HWND Make_Picture(HWND parent, int id, int left, int top, int width, int height, int resource,
                  bool centred)
{
    HWND picture = Make_Control(parent, L"STATIC", L"", SS_OWNERDRAW | SS_NOTIFY, id, left, top,
                                width, height, nullptr);
    HANDLE bitmap = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_BITMAP,
                               0, 0, LR_CREATEDIBSECTION);
    SetPropW(picture, BitmapProperty, bitmap);
    // False is stored as a null handle, which reads back just like a missing property: not
    // centred.
    SetPropW(picture, CentredProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(centred)));
    return picture;
}

bool Draw_Picture(const DRAWITEMSTRUCT& item)
{
    if (item.CtlType != ODT_STATIC)
        return false;
    auto* bitmap = static_cast<HBITMAP>(GetPropW(item.hwndItem, BitmapProperty));
    if (!bitmap)
        return false;
    const bool centred = GetPropW(item.hwndItem, CentredProperty) != nullptr;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    // Drawn at its own size at 96 dpi, scaled with the rest of the window otherwise.
    const int width = Scaled(info.bmWidth);
    const int height = Scaled(info.bmHeight);
    int left = item.rcItem.left;
    int top = item.rcItem.top;
    // A 57-pixel box and a 50-pixel picture give an offset of 7 / 2 = 3. A picture larger than its
    // box gets a negative offset.
    if (centred) {
        left += (item.rcItem.right - item.rcItem.left - width) / 2;
        top += (item.rcItem.bottom - item.rcItem.top - height) / 2;
    }
    HDC source = CreateCompatibleDC(item.hDC);
    HGDIOBJ old = SelectObject(source, bitmap);
    SetStretchBltMode(item.hDC, HALFTONE);
    StretchBlt(item.hDC, left, top, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The bitmap must leave the memory DC before that is deleted, as the control keeps it for the
    // next paint.
    SelectObject(source, old);
    DeleteDC(source);
    return true;
}
