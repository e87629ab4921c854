#pragma once
// A picture control: a bitmap from the program's resources, drawn at the dpi's scale,
// centred in its box or in its top-left corner. A click on it reaches its parent as
// STN_CLICKED.

#include <windows.h>

HWND Make_Picture(HWND parent, int id, int left, int top, int width, int height, int resource,
                  bool centred);
// The parent's WM_DRAWITEM for a picture control; false for any other control.
bool Draw_Picture(const DRAWITEMSTRUCT& item);
