#include "picture.h"

#include <array>

#include "resources/picture_ids.h"
#include "win_form.h"

namespace {

constexpr wchar_t PictureProperty[] = L"VAROKey.Picture";
constexpr wchar_t CentredProperty[] = L"VAROKey.Centred";

// The picture's bitmaps, the layout's size first, loaded once for the program.
const std::array<HBITMAP, 3>& bitmapsOf(FormPicture picture)
{
    const auto load = [](std::array<int, 3> resources) {
        std::array<HBITMAP, 3> bitmaps{};
        for (std::size_t i = 0; i < resources.size(); ++i)
            bitmaps[i] = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr),
                                                         MAKEINTRESOURCEW(resources[i]),
                                                         IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        return bitmaps;
    };
    static const std::array<HBITMAP, 3> logo50 = load({IdLogo50, IdLogo50At150, IdLogo50At200});
    static const std::array<HBITMAP, 3> logo127 = load({IdLogo127, IdLogo127At150, IdLogo127At200});
    static const std::array<HBITMAP, 3> none{};
    return picture == FormPicture::eLogo50 ? logo50 : picture == FormPicture::eLogo127 ? logo127 : none;
}

SIZE sizeOf(HBITMAP bitmap)
{
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info))
        return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

}  // namespace

HWND Make_Picture(HWND parent, int id, int left, int top, int width, int height,
                  FormPicture picture, bool centred)
{
    HWND control = Make_Control(parent, L"STATIC", L"", SS_OWNERDRAW | SS_NOTIFY, id, left, top,
                                width, height, nullptr);
    SetPropW(control, PictureProperty,
             reinterpret_cast<HANDLE>(static_cast<INT_PTR>(static_cast<int>(picture) + 1)));
    SetPropW(control, CentredProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(centred)));
    return control;
}

bool Draw_Picture(const DRAWITEMSTRUCT& item)
{
    if (item.CtlType != ODT_STATIC)
        return false;
    const auto stored = reinterpret_cast<INT_PTR>(GetPropW(item.hwndItem, PictureProperty));
    if (stored == 0)
        return false;
    const auto& bitmaps = bitmapsOf(static_cast<FormPicture>(stored - 1));
    const SIZE layout = sizeOf(bitmaps[0]);
    if (layout.cx == 0)
        return false;
    // The layout's size scaled by the system's dpi, as every other length of the window.
    const int width = Scaled(layout.cx);
    const int height = Scaled(layout.cy);
    // The smallest bitmap at least as large; the largest when the screen wants more.
    HBITMAP from = bitmaps.back();
    for (HBITMAP bitmap : bitmaps) {
        const SIZE size = sizeOf(bitmap);
        if (size.cx >= width && size.cy >= height) {
            from = bitmap;
            break;
        }
    }
    const SIZE source = sizeOf(from);

    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    int left = item.rcItem.left;
    int top = item.rcItem.top;
    if (GetPropW(item.hwndItem, CentredProperty) != nullptr) {
        left += (item.rcItem.right - item.rcItem.left - width) / 2;
        top += (item.rcItem.bottom - item.rcItem.top - height) / 2;
    }
    HDC memory = CreateCompatibleDC(item.hDC);
    HGDIOBJ old = SelectObject(memory, from);
    if (source.cx == width && source.cy == height) {
        BitBlt(item.hDC, left, top, width, height, memory, 0, 0, SRCCOPY);
    } else {
        SetStretchBltMode(item.hDC, HALFTONE);
        SetBrushOrgEx(item.hDC, 0, 0, nullptr);
        StretchBlt(item.hDC, left, top, width, height, memory, 0, 0, source.cx, source.cy, SRCCOPY);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    return true;
}
