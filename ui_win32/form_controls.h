#pragma once
// The forms of the shared layout tables (frontend/form_layout.h) made of Windows's own
// controls: the window, its fonts, and one control per row at its place scaled by the
// system's dpi, with its first text, font and keyboard order.

#include <windows.h>

#include <utility>
#include <vector>

#include "frontend/form_layout.h"

// The fonts a form's table names, one per face and height, made for the system's dpi;
// they live as long as this object.
class FormFonts {
public:
    explicit FormFonts(const FormLayout& layout);
    ~FormFonts();
    FormFonts(const FormFonts&) = delete;
    FormFonts& operator=(const FormFonts&) = delete;

    // The font of `font`; nullptr: the form's own.
    [[nodiscard]] HFONT Of(const DesignedFont* font) const;

private:
    std::vector<std::pair<const DesignedFont*, HFONT>> fonts_;  // the form's first
};

// The form's top-level window of `className`: its caption, its client size, its font.
HWND Make_FormWindow(const wchar_t* className, const FormLayout& layout, const FormFonts& fonts);

// Makes the form's controls, one per row and in the table's order, on the form or on the
// panel their row names (a window of `panelClass`). A control's id is `firstId` plus its
// row; a control with a place in the keyboard order is a tab stop, in that order.
std::vector<HWND> Build_FormControls(HWND form, const FormLayout& layout, const FormFonts& fonts,
                                     int firstId, const wchar_t* panelClass = nullptr);

// The control made for `row` (Form2Row, FormInfoRow).
template <typename Row>
HWND Control_Of(const std::vector<HWND>& controls, Row row)
{
    return controls.at(static_cast<std::size_t>(row));
}
