#pragma once
// The info window: the stick maker's name, address and logo, and the ID of the stick read
// last. Created hidden at start-up, right after the main window; shown modally from the
// main window's logo.

#include <windows.h>

#include "dialog_keys.h"
#include "form_controls.h"

class TFormInfo {
public:
    TFormInfo();
    ~TFormInfo();
    TFormInfo(const TFormInfo&) = delete;
    TFormInfo& operator=(const TFormInfo&) = delete;

    HWND Handle = nullptr;
    HWND PanelInfo = nullptr;
    HWND Label1 = nullptr;
    HWND ButtonBack = nullptr;
    HWND Image1 = nullptr;
    HWND Label2 = nullptr;
    HWND Label3 = nullptr;
    HWND Label4 = nullptr;
    HWND Label5 = nullptr;
    HWND SerNbr = nullptr;

    void ButtonBackClick();
    // Centred, modal to `owner`; returns when the window has been closed: with "zurück"
    // (a click, or Return or Space while it has the focus), the close box, or Escape, as a
    // dialog closes.
    void ShowModal(HWND owner);

    static void Register_Class();

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    DialogKeys keys_;
    FormFonts fonts_{FormInfoLayout};
    bool shown_ = false;
};

extern TFormInfo* FormInfo;

// Writes the stick-ID line: "Stick-ID: " and the text when it is 10 characters (the serial
// number alone) or 18 (serial number and firmware text) long, else "Stick-ID: ---". `text`
// is 8-bit code page 1252, zero-terminated.
void Show_StickId(const char* text);
