#pragma once
// Small helpers over the Win32 controls for windows laid out in pixels at 96 dpi, as the
// original forms were: every position, size and font scaled by the system's dpi, so that
// the windows are sharp and nothing is clipped at 125 % or 150 %.

#include <windows.h>

#include <string>

// UTF-8 and code page 1252 to the wide texts the controls take, and back.
std::wstring Wide(const std::string& utf8);
std::wstring Wide_Cp1252(const char* text);
std::string Utf8(const std::wstring& wide);

// The system's dpi (the program is system-aware through its manifest) and a design
// length scaled by it.
int System_Dpi();
int Scaled(int pixels96);

// "MS Sans Serif" or "Arial" at a design pixel height (11 is 8 points at 96 dpi).
HFONT Designed_Font(const wchar_t* face, int pixels96);

// A child control at design coordinates with the given font; labels are sized to their text.
HWND Make_Control(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
                  int id, int left, int top, int width, int height, HFONT font);
HWND Make_Label(HWND parent, int id, int left, int top, const std::wstring& text, HFONT font);
// Sets a label's text and sizes it to that text, as a self-sizing label does.
void Set_LabelText(HWND label, const std::wstring& text);

// The window's style: a dialog border, a title bar with a close box, no minimise or
// maximise box.
inline constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
inline constexpr DWORD DialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// Registers a window class with the button-face background and the arrow cursor; `withIcon`
// gives it the program's icon (a top-level window's title bar and task bar button).
void Register_FormClass(const wchar_t* className, WNDPROC procedure, bool withIcon);

// Creates a top-level window of `className` with a client area of the design size.
HWND Make_DialogWindow(const wchar_t* className, const std::wstring& caption, int clientWidth96,
                       int clientHeight96, HWND owner);
// The client height in design pixels (the width stays).
void Set_ClientHeight(HWND window, int clientHeight96);
// The outer height in design pixels, title bar and borders included.
void Set_OuterHeight(HWND window, int outerHeight96);
void Centre_OnScreen(HWND window);

// Paints a control now, not at the next turn of the message loop.
void Repaint_Now(HWND window);
