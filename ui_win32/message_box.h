#pragma once
// The program's message boxes: the system's own box, modal to all of the program's windows,
// without an icon, OK the default button, its buttons reading "OK" and "Abbrechen" on a
// Windows of any language (the texts tell the user to press <Abbrechen>). Escape and the
// close box answer Cancel; a box with OK alone goes on however it is closed.

#include <windows.h>

#include <string>

#include "flow/box_answer.h"

BoxAnswer Message_Box(HWND owner, const std::wstring& text, const std::wstring& caption,
                      bool hasCancel);

// The error box: a stop icon, the application title as its caption, OK alone.
void Show_Exception(HWND owner, const std::wstring& text);

// The application title, "VAROKeyUpdate".
inline constexpr const wchar_t* ApplicationTitle = L"VAROKeyUpdate";
