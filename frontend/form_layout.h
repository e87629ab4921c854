#pragma once
// The two forms as they were designed, written once for both windows: the Qt window (ui/)
// and the Win32 window (ui_win32/) build their controls from these tables. Each row is one
// control: its kind, its place and size in pixels at 96 dpi within its parent's client
// area, its first text, its font and its place in the keyboard order. Labels size
// themselves to their text; the sizes given for them are those of their first texts.
// No toolkit and no system here: a window reads the table and makes its own controls.

#include <cstddef>
#include <span>

enum class ControlKind { eLabel, eButton, ePicture, eProgressBar, eMemo, ePanel };

// The maker's logo in the two sizes the forms show it in.
enum class FormPicture { eNone, eLogo50, eLogo127 };

struct DesignedFont {
    const char* face;  // "MS Sans Serif", "Arial"
    int pixels;        // the character height at 96 dpi: 11 is 8 points, 13 is 10 points
};

struct ControlLayout {
    const char* name;  // the form designer's name: "ButtonUpgrade"
    ControlKind kind;
    int left;
    int top;
    int width;
    int height;
    const char* text = "";  // UTF-8: a caption, or a memo's first line
    // 1, 2, ...: the control's place in the keyboard order; 0: it takes no focus.
    int focusOrder = 0;
    const DesignedFont* font = nullptr;  // nullptr: the form's font
    FormPicture picture = FormPicture::eNone;
    bool centred = false;  // a picture centred in its box; else in its top-left corner
    int parent = -1;       // the row of the panel the control lies on; -1: the form itself
};

struct FormLayout {
    const char* caption;
    int clientWidth;
    int clientHeight;
    DesignedFont font;  // the form's font, for every control that names none
    std::span<const ControlLayout> controls;  // in the order the controls are made
};

// The rows of the two tables, in the order of their controls.
enum class Form2Row : std::size_t {
    eImage1,
    eLabel1,
    eLabelStickSnr,
    eLabel3,
    eLabelStickFw,
    eLabel2,
    eLabelFw,
    eButtonUpgrade,
    eButtonCancel,
    eProgressBarDownload,
    eLabel5,
    eLabel4,
    eMemo1,
    eCount
};

enum class FormInfoRow : std::size_t {
    ePanelInfo,
    eLabel1,
    eButtonBack,
    eImage1,
    eLabel2,
    eLabel3,
    eLabel4,
    eLabel5,
    eSerNbr,
    eCount
};

// The main window, TForm2: the stick's identity, the buttons, the progress bar, the status
// line and the log.
extern const FormLayout Form2Layout;
// The info window, TFormInfo: the maker's name, address and logo, and the stick-ID line,
// every control on its panel.
extern const FormLayout FormInfoLayout;

[[nodiscard]] const ControlLayout& Form2_Control(Form2Row row);
[[nodiscard]] const ControlLayout& FormInfo_Control(FormInfoRow row);

// The main window's outer height in normal mode (the log hidden), title bar and borders
// included, where the window system lets a program set it.
inline constexpr int NormalModeOuterHeight = 190;
