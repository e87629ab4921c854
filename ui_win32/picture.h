#pragma once
// A picture control: one of the forms' pictures from the program's resources, centred in
// its box or in its top-left corner. A click on it reaches its parent as STN_CLICKED.
//
// Each picture is kept at the layout's size, at 150 % and at 200 %. On a screen scaled by
// the system's dpi it is drawn from the bitmap made for that scale, or scaled down from
// the next larger one, never scaled up from the layout's, so that it stays sharp.

#include <windows.h>

#include "frontend/form_layout.h"

HWND Make_Picture(HWND parent, int id, int left, int top, int width, int height,
                  FormPicture picture, bool centred);
// The parent's WM_DRAWITEM for a picture control; false for any other control.
bool Draw_Picture(const DRAWITEMSTRUCT& item);
