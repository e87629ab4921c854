// window_probe.exe: reads VAROKeyUpdate.exe's live windows back and drives them with input,
// from a second process as a user's tools would, for the window tests under Wine. Each
// argument is one command, run in order; each prints one line of JSON or "FAILED: ...".
//
//   wait-main            the main window is visible (up to 60 s)
//   dump-main, dump-info the window's caption, styles, outer and client size, and every
//                        control: id, class, text, position and size within its parent,
//                        visibility
//   box:CAPTION:ok|cancel|escape|return|close
//                        waits for the message box, prints its text and buttons, answers it
//   click:ID, dblclick:ID  mouse clicks on a control of the main window, as queued input
//   return:ID            the Return key on a control of the main window
//   wait-status:TEXT     waits until the status label reads TEXT (up to 180 s)
//   wait-status-prefix:TEXT  the same for a status that begins with TEXT
//   wait-notice:TEXT     waits until the text below the controls holds TEXT (up to 180 s)
//   wait-info:shown|hidden  waits until the info window is shown or hidden (up to 30 s)
//   key:return|escape|tab|space|down|f1  the key, queued to the control that has the
//                        focus in the program (a box or dialog of its own first)
//   key:alt-f4           Alt+F4, queued the same way
//   send:KEY:down|up     a key (return, space, escape, f1, f4, alt) as the keyboard sends it
//                        (SendInput), to the window that has the keyboard
//   hold:KEY:MS          the key held for MS ms: down, repeated as a keyboard repeats it
//                        (after 500 ms, every 33 ms), then up
//   hold-down:KEY:MS     the same without the release: a key that sticks
//   send-click:ID        a click on a control of the main window as the mouse makes it
//   point:ID, point-desktop  the mouse moved over a control of the main window, or over
//                        the bare desktop, and left there (the test reads the cursor
//                        shown from the display)
//   await-box:CAPTION    waits for the message box to have the keyboard, and prints its text
//   wait-ready           the main window is visible and takes input, with no box over it,
//                        and has been for a moment, so that a press counts
//   focus                the id and class of the control that has the focus
//   dialog[:CAPTION]     waits for a dialog of the program (class #32770; any, without a
//                        caption) and prints its texts (the converter chooser's question,
//                        rows and columns with their widths, the help text) and whether it
//                        is active
//   colours:ID           the colours the control shows on screen, counted
//   progress             the progress bar's position
//   shot:FILE[:info]     the window as it is on screen, into a 24-bit BMP file
//   shot-box:FILE        the same for the program's box or dialog
//   shot-picture:main|info:FILE  the same for the window's logo (Image1)
//   check-layout:main|info[:NAME]...  the live window against the shared layout table
//                        that both windows are built from: every row's control by its id,
//                        on its parent, at its place and in its size (labels: their place,
//                        one line high) scaled by the system's dpi, its first text (but for
//                        the NAMEs, which the program has written since), and the tab
//                        stops in the table's focus order; one line, or FAILED. (A font is
//                        another process's handle: a label's height stands for its font.)
//   scheme               the colour scheme as the prefix has it: the button face and the
//                        window text colour, and whether high contrast is on
//   sleep:MS, close      a pause; a request to close the main window

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "control_ids.h"
#include "frontend/form_layout.h"

namespace {

std::string utf8(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

std::wstring wide(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n);
    return result;
}

std::string json(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string textOf(HWND window)
{
    const int length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return utf8(text);
}

std::string classOf(HWND window)
{
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return utf8(name);
}

[[noreturn]] void fail(const std::string& why)
{
    std::printf("FAILED: %s\nDONE\n", why.c_str());
    std::fflush(stdout);
    ExitProcess(1);
}

HWND waitWindow(const wchar_t* className, const wchar_t* caption, int seconds, bool visible = true)
{
    for (int i = 0; i < seconds * 20; ++i) {
        HWND window = FindWindowW(className, caption);
        if (window && (!visible || IsWindowVisible(window)))
            return window;
        Sleep(50);
    }
    return nullptr;
}

HWND mainWindow()
{
    HWND window = waitWindow(VAROKEY_FORM2_CLASS, nullptr, 60);
    if (!window)
        fail("no main window");
    return window;
}

BOOL CALLBACK collect(HWND child, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

void dump(HWND window)
{
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    std::string line = "{\"caption\":" + json(textOf(window)) +
                       ",\"outer\":[" + std::to_string(outer.left) + "," + std::to_string(outer.top) + "," +
                       std::to_string(outer.right - outer.left) + "," + std::to_string(outer.bottom - outer.top) +
                       "],\"client\":[" + std::to_string(client.right) + "," + std::to_string(client.bottom) +
                       "],\"minimize_box\":" + ((style & WS_MINIMIZEBOX) ? "true" : "false") +
                       ",\"maximize_box\":" + ((style & WS_MAXIMIZEBOX) ? "true" : "false") +
                       ",\"sysmenu\":" + ((style & WS_SYSMENU) ? "true" : "false") +
                       ",\"thick_frame\":" + ((style & WS_THICKFRAME) ? "true" : "false") +
                       ",\"dpi\":" + std::to_string(GetDeviceCaps(GetDC(nullptr), LOGPIXELSY)) +
                       ",\"visible\":" + (IsWindowVisible(window) ? "true" : "false") +
                       ",\"controls\":[";
    std::vector<HWND> children;
    EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&children));
    bool first = true;
    for (HWND child : children) {
        RECT rect{};
        GetWindowRect(child, &rect);
        HWND parent = GetParent(child);
        POINT origin{0, 0};
        ClientToScreen(parent, &origin);
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
        LOGFONTW logFont{};
        if (font)
            GetObjectW(font, sizeof logFont, &logFont);
        line += std::string(first ? "" : ",") + "{\"id\":" + std::to_string(GetDlgCtrlID(child)) +
                ",\"parent\":" + std::to_string(parent == window ? 0 : GetDlgCtrlID(parent)) +
                ",\"class\":" + json(classOf(child)) + ",\"text\":" + json(textOf(child)) +
                ",\"rect\":[" + std::to_string(rect.left - origin.x) + "," + std::to_string(rect.top - origin.y) +
                "," + std::to_string(rect.right - rect.left) + "," + std::to_string(rect.bottom - rect.top) +
                "],\"visible\":" + (IsWindowVisible(child) ? "true" : "false") +
                ",\"tabstop\":" + ((GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) ? "true" : "false") +
                ",\"font\":" + json(utf8(logFont.lfFaceName)) + ",\"font_height\":" +
                std::to_string(logFont.lfHeight) + "}";
        first = false;
    }
    std::printf("%s]}\n", line.c_str());
}

HWND focusOf(HWND window);
bool activeWindow(HWND window);

void answerBox(const std::string& caption, const std::string& answer)
{
    HWND box = waitWindow(L"#32770", wide(caption).c_str(), 60);
    if (!box)
        fail("no box \"" + caption + "\"");
    Sleep(200);
    std::vector<HWND> children;
    EnumChildWindows(box, collect, reinterpret_cast<LPARAM>(&children));
    std::string text, buttons;
    for (HWND child : children) {
        const std::string cls = classOf(child);
        if (cls == "Static" || cls == "STATIC") {
            if (!textOf(child).empty())
                text = textOf(child);
        } else if (cls == "Button" || cls == "BUTTON") {
            const bool isDefault = (GetWindowLongW(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
            buttons += std::string(buttons.empty() ? "" : ",") + "{\"id\":" + std::to_string(GetDlgCtrlID(child)) +
                       ",\"text\":" + json(textOf(child)) + ",\"default\":" + (isDefault ? "true" : "false") + "}";
        }
    }
    const LONG exStyle = GetWindowLongW(box, GWL_EXSTYLE);
    std::printf("{\"box\":%s,\"text\":%s,\"buttons\":[%s],\"icon\":%s,\"active\":%s}\n",
                json(caption).c_str(), json(text).c_str(), buttons.c_str(), GetDlgItem(box, 20) ? "true" : "false",
                activeWindow(box) ? "true" : "false");
    (void)exStyle;
    std::fflush(stdout);
    if (answer == "ok")
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    else if (answer == "cancel")
        PostMessageW(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
    else if (answer == "escape") {
        PostMessageW(GetFocus() ? GetFocus() : box, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        HWND focus = GetDlgItem(box, IDOK);
        PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(focus, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001));
    } else if (answer == "return") {
        // The key as the keyboard gives it: to the control that has the focus (OK).
        HWND focus = focusOf(box);
        PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageW(focus, WM_CHAR, L'\r', 0x001C0001);
        PostMessageW(focus, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001));
    } else if (answer == "close")
        PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    else
        fail("unknown answer " + answer);
    for (int i = 0; i < 100 && IsWindow(box); ++i)
        Sleep(50);
}

void click(int id, bool twice)
{
    HWND control = GetDlgItem(mainWindow(), id);
    RECT rect{};
    GetClientRect(control, &rect);
    const LPARAM at = MAKELPARAM(rect.right / 2, rect.bottom / 2);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(control, WM_LBUTTONUP, 0, at);
    if (twice) {
        PostMessageW(control, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        PostMessageW(control, WM_LBUTTONUP, 0, at);
    }
    std::printf("{\"clicked\":%d,\"twice\":%s}\n", id, twice ? "true" : "false");
}

void pressReturn(int id)
{
    HWND control = GetDlgItem(mainWindow(), id);
    PostMessageW(control, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(control, WM_CHAR, L'\r', 0x001C0001);
    PostMessageW(control, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001));
    std::printf("{\"return\":%d}\n", id);
}

// The program's window that takes the keyboard now: a box or dialog (#32770) of its own
// when one is up, else the info window when it is shown, else the main window.
HWND keyboardWindow()
{
    if (HWND box = FindWindowW(L"#32770", nullptr); box && IsWindowVisible(box))
        return box;
    if (HWND info = FindWindowW(VAROKEY_FORMINFO_CLASS, nullptr); info && IsWindowVisible(info))
        return info;
    return mainWindow();
}

std::vector<unsigned> grab(const RECT& rect);

// Whether `window` is the foreground window and the active one of its thread, and its title
// bar is drawn so on screen (in the active caption's colour, not the inactive one's): where
// the keyboard goes, and what the user sees.
bool activeWindow(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetForegroundWindow() != window ||
        !GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || info.hwndActive != window)
        return false;
    RECT outer{};
    GetWindowRect(window, &outer);
    // The caption bar's top row across its middle, which the caption's text does not reach;
    // a gradient bar runs from the caption colour to its gradient colour.
    const int frame = GetSystemMetrics(SM_CYDLGFRAME);
    const int centre = (outer.left + outer.right) / 2;
    const RECT bar{centre - 20, outer.top + frame + 1, centre + 20, outer.top + frame + 2};
    const auto fromSpan = [](unsigned pixel, COLORREF from, COLORREF to) {
        // How far the pixel lies from the colours between `from` and `to`.
        const double p[3] = {double((pixel >> 16) & 0xFF), double((pixel >> 8) & 0xFF), double(pixel & 0xFF)};
        const double a[3] = {double(GetRValue(from)), double(GetGValue(from)), double(GetBValue(from))};
        const double b[3] = {double(GetRValue(to)), double(GetGValue(to)), double(GetBValue(to))};
        double along = 0, length = 0;
        for (int i = 0; i < 3; ++i) {
            along += (p[i] - a[i]) * (b[i] - a[i]);
            length += (b[i] - a[i]) * (b[i] - a[i]);
        }
        const double t = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0.0;
        double distance = 0;
        for (int i = 0; i < 3; ++i)
            distance += std::abs(p[i] - (a[i] + t * (b[i] - a[i])));
        return distance;
    };
    int nearerActive = 0;
    for (const unsigned pixel : grab(bar))
        nearerActive += fromSpan(pixel, GetSysColor(COLOR_ACTIVECAPTION), GetSysColor(COLOR_GRADIENTACTIVECAPTION)) <
                                fromSpan(pixel, GetSysColor(COLOR_INACTIVECAPTION), GetSysColor(COLOR_GRADIENTINACTIVECAPTION))
                            ? 1
                            : -1;
    return nearerActive > 0;
}

// The control that has the focus in the program's thread (another process's focus).
HWND focusOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus)
        return info.hwndFocus;
    return window;
}

void key(const std::string& name)
{
    if (name == "alt-f4") {
        // As the keyboard gives it: Alt down, F4 down with the Alt bit, both up.
        HWND target = focusOf(keyboardWindow());
        const LPARAM alt = 1 | (static_cast<LPARAM>(0x38) << 16) | (1 << 29);
        const LPARAM f4 = 1 | (static_cast<LPARAM>(0x3E) << 16) | (1 << 29);
        PostMessageW(target, WM_SYSKEYDOWN, VK_MENU, alt);
        PostMessageW(target, WM_SYSKEYDOWN, VK_F4, f4);
        PostMessageW(target, WM_SYSKEYUP, VK_F4, f4 | static_cast<LPARAM>(0xC0000000));
        PostMessageW(target, WM_KEYUP, VK_MENU, (alt & ~(1 << 29)) | static_cast<LPARAM>(0xC0000000));
        std::printf("{\"key\":\"alt-f4\",\"to\":%d}\n", GetDlgCtrlID(target));
        return;
    }
    const std::map<std::string, std::pair<UINT, UINT>> keys{
        {"return", {VK_RETURN, 0x1C}}, {"escape", {VK_ESCAPE, 0x01}}, {"tab", {VK_TAB, 0x0F}},
        {"space", {VK_SPACE, 0x39}},   {"down", {VK_DOWN, 0x50}},     {"f1", {VK_F1, 0x3B}}};
    const auto found = keys.find(name);
    if (found == keys.end())
        fail("unknown key " + name);
    const auto [code, scan] = found->second;
    HWND target = focusOf(keyboardWindow());
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    PostMessageW(target, WM_KEYDOWN, code, down);
    if (code == VK_RETURN || code == VK_ESCAPE || code == VK_TAB || code == VK_SPACE)
        PostMessageW(target, WM_CHAR, code == VK_RETURN ? L'\r' : code == VK_ESCAPE ? 0x1B : code == VK_TAB ? L'\t' : L' ', down);
    PostMessageW(target, WM_KEYUP, code, down | static_cast<LPARAM>(0xC0000000));
    std::printf("{\"key\":%s,\"to\":%d}\n", json(name).c_str(), GetDlgCtrlID(target));
}

WORD virtualKey(const std::string& name)
{
    const std::map<std::string, WORD> keys{{"return", VK_RETURN}, {"space", VK_SPACE},
                                           {"escape", VK_ESCAPE}, {"f1", VK_F1},
                                           {"f4", VK_F4},         {"alt", VK_MENU}};
    const auto found = keys.find(name);
    if (found == keys.end())
        fail("unknown key " + name);
    return found->second;
}

// A key as the keyboard driver hands it to Windows: into the input of the window that has
// the keyboard, which sets the key's state and marks a press of a key that is down as a
// repeat.
void sendKey(WORD key, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    if (SendInput(1, &input, sizeof input) != 1)
        fail("SendInput did not take the key");
}

void hold(const std::string& name, int ms, bool release)
{
    const WORD key = virtualKey(name);
    const ULONGLONG start = GetTickCount64();
    sendKey(key, false);
    int repeats = 0;
    Sleep(static_cast<DWORD>(ms < 500 ? ms : 500));
    while (GetTickCount64() - start < static_cast<ULONGLONG>(ms)) {
        sendKey(key, false);
        ++repeats;
        Sleep(33);
    }
    if (release)
        sendKey(key, true);
    std::printf("{\"held\":%s,\"ms\":%d,\"repeats\":%d,\"released\":%s}\n", json(name).c_str(), ms,
                repeats, release ? "true" : "false");
}

// The mouse moved to a point of the screen as the mouse driver moves it (SetCursorPos
// alone was seen to be undone under Wine by the display's own idea of the pointer).
void sendMove(POINT at)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
    SetCursorPos(at.x, at.y);
}

POINT middleOf(int id)
{
    RECT rect{};
    GetWindowRect(GetDlgItem(mainWindow(), id), &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void sendClick(int id)
{
    sendMove(middleOf(id));
    Sleep(50);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &input[0], sizeof(INPUT));
    Sleep(40);
    SendInput(1, &input[1], sizeof(INPUT));
    std::printf("{\"sent-click\":%d}\n", id);
}

// The mouse over a control of the main window, or over the bare desktop, as it comes to
// rest there: the window then shows its cursor (read from the display by the test).
void point(int id)
{
    const POINT at = id != 0 ? middleOf(id) : POINT{5, 5};
    // Moved there in two steps, so that the window under it is asked for its cursor anew.
    sendMove({at.x + 3, at.y + 3});
    Sleep(50);
    sendMove(at);
    Sleep(300);
    std::printf("{\"pointer\":[%ld,%ld]}\n", at.x, at.y);
}

void awaitBox(const std::string& caption)
{
    HWND box = waitWindow(L"#32770", wide(caption).c_str(), 60);
    for (int i = 0; box && GetForegroundWindow() != box && i < 200; ++i)
        Sleep(10);
    if (!box || GetForegroundWindow() != box)
        fail("no box \"" + caption + "\" with the keyboard");
    Sleep(100);
    std::printf("{\"box\":%s}\n", json(caption).c_str());
}

void waitReady()
{
    HWND window = mainWindow();
    for (int i = 0; i < 60 * 20; ++i) {
        HWND box = FindWindowW(L"#32770", nullptr);
        if (IsWindowVisible(window) && IsWindowEnabled(window) && !(box && IsWindowVisible(box))) {
            Sleep(500);
            std::printf("{\"ready\":true}\n");
            return;
        }
        Sleep(50);
    }
    fail("the main window did not come to take input");
}

void focus()
{
    HWND focused = focusOf(keyboardWindow());
    std::printf("{\"focus\":%d,\"class\":%s,\"text\":%s}\n", GetDlgCtrlID(focused),
                json(classOf(focused)).c_str(), json(textOf(focused)).c_str());
}

void waitNotice(const std::string& wanted)
{
    std::string text;
    for (int i = 0; i < 180 * 200; ++i) {
        if (HWND notice = GetDlgItem(mainWindow(), IdNotice)) {
            wchar_t caption[4096] = {};
            GetWindowTextW(notice, caption, 4096);
            text = utf8(caption);
            if (IsWindowVisible(notice) && text.find(wanted) != std::string::npos) {
                std::printf("{\"notice\":%s}\n", json(text).c_str());
                return;
            }
        }
        Sleep(5);
    }
    fail("the notice reads \"" + text + "\", not \"" + wanted + "\"");
}

void waitInfo(bool shown)
{
    for (int i = 0; i < 30 * 20; ++i) {
        HWND info = FindWindowW(VAROKEY_FORMINFO_CLASS, nullptr);
        if (info && (IsWindowVisible(info) != FALSE) == shown) {
            std::printf("{\"info\":%s}\n", shown ? "\"shown\"" : "\"hidden\"");
            return;
        }
        Sleep(50);
    }
    fail(std::string("the info window was not ") + (shown ? "shown" : "hidden"));
}

// A list view's cell, read from the other process's memory: the list view's messages carry
// pointers into the process that owns it.
std::string listCell(HWND list, HANDLE process, int row, int column)
{
    constexpr SIZE_T Room = 512;
    auto* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + Room * sizeof(wchar_t),
                                                     MEM_COMMIT, PAGE_READWRITE));
    if (!remote)
        fail("no memory in the program for a list view cell");
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = Room;
    item.pszText = reinterpret_cast<LPWSTR>(remote + sizeof(LVITEMW));
    WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote));
    wchar_t text[Room] = {};
    ReadProcessMemory(process, remote + sizeof(LVITEMW), text, sizeof text - sizeof(wchar_t), nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return utf8(text);
}

// A list view's column: its heading, its width, and how wide its heading and its widest
// cell are as the list measures a text (LVM_GETSTRINGWIDTH), read as listCell reads.
std::string listColumn(HWND list, HANDLE process, int column, int rows)
{
    constexpr SIZE_T Room = 512;
    auto* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, sizeof(LVCOLUMNW) + Room * sizeof(wchar_t),
                                                     MEM_COMMIT, PAGE_READWRITE));
    if (!remote)
        fail("no memory in the program for a list view column");
    auto* remoteText = reinterpret_cast<wchar_t*>(remote + sizeof(LVCOLUMNW));
    LVCOLUMNW spec{};
    spec.mask = LVCF_TEXT;
    spec.cchTextMax = Room;
    spec.pszText = remoteText;
    WriteProcessMemory(process, remote, &spec, sizeof spec, nullptr);
    SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(remote));
    wchar_t heading[Room] = {};
    ReadProcessMemory(process, remoteText, heading, sizeof heading - sizeof(wchar_t), nullptr);
    const auto widthOf = [&](const std::wstring& text) {
        WriteProcessMemory(process, remoteText, text.c_str(), (text.size() + 1) * sizeof(wchar_t), nullptr);
        return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(remoteText)));
    };
    const int headingWidth = widthOf(heading);
    int widestCell = 0;
    for (int row = 0; row < rows; ++row)
        widestCell = std::max(widestCell, widthOf(wide(listCell(list, process, row, column))));
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return "{\"heading\":" + json(utf8(heading)) + ",\"width\":" +
           std::to_string(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)) +
           ",\"heading_width\":" + std::to_string(headingWidth) + ",\"widest_cell\":" + std::to_string(widestCell) + "}";
}

void dialog(const std::string& caption)
{
    // No caption: whichever dialog of the program is up (a caption in German does not pass
    // Wine's C locale on the command line).
    HWND box = waitWindow(L"#32770", caption.empty() ? nullptr : wide(caption).c_str(), 60);
    if (!box)
        fail("no dialog \"" + caption + "\"");
    Sleep(200);
    // Opened as the foreground window, with an active title bar, where the keyboard goes.
    std::string line = "{\"dialog\":" + json(caption) +
                       ",\"active\":" + (activeWindow(box) ? "true" : "false");
    if (HWND question = GetDlgItem(box, IdChooserQuestion))
        line += ",\"question\":" + json(textOf(question));
    if (HWND list = GetDlgItem(box, IdChooserList)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(list, &pid);
        HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (!process)
            fail("cannot reach the program's memory");
        const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        line += ",\"rows\":[";
        for (int row = 0; row < rows; ++row) {
            line += std::string(row ? "," : "") + "[" + json(listCell(list, process, row, 0)) + "," +
                    json(listCell(list, process, row, 1)) + "," + json(listCell(list, process, row, 2)) + "]";
        }
        line += "],\"columns\":[";
        for (int column = 0; column < 3; ++column)
            line += std::string(column ? "," : "") + listColumn(list, process, column, rows);
        CloseHandle(process);
        line += "],\"selected\":" +
                std::to_string(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    if (HWND help = GetDlgItem(box, IdHelpText)) {
        line += ",\"help\":" + json(textOf(help));
        // The lines as the edit shows them: how many, and how many end beyond its right
        // edge (the right edge of a line's last character, in the fixed-pitch font it uses).
        RECT client{};
        GetClientRect(help, &client);
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
        SIZE cell{};
        GetTextExtentPoint32W(dc, L"M", 1, &cell);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        const int shown = static_cast<int>(SendMessageW(help, EM_GETLINECOUNT, 0, 0));
        int cut = 0;
        for (int i = 0; i < shown; ++i) {
            const int start = static_cast<int>(SendMessageW(help, EM_LINEINDEX, static_cast<WPARAM>(i), 0));
            const int length = static_cast<int>(SendMessageW(help, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
            if (length == 0)
                continue;
            const LRESULT at = SendMessageW(help, EM_POSFROMCHAR, static_cast<WPARAM>(start + length - 1), 0);
            if (static_cast<short>(LOWORD(at)) + cell.cx > client.right)
                ++cut;
        }
        line += ",\"help_lines_shown\":" + std::to_string(shown) + ",\"help_lines_cut\":" + std::to_string(cut) +
                ",\"help_scrolls_sideways\":" + ((GetWindowLongW(help, GWL_STYLE) & WS_HSCROLL) ? "true" : "false");
    }
    std::printf("%s}\n", line.c_str());
}

void waitStatus(const std::string& wanted, bool prefix)
{
    HWND label = GetDlgItem(mainWindow(), IdLabel4);
    std::string text;
    for (int i = 0; i < 180 * 20; ++i) {
        // The text Windows keeps for the control, read without a message to the window,
        // which does not take messages during the pause before a run.
        wchar_t caption[256] = {};
        GetWindowTextW(label, caption, 256);
        text = utf8(caption);
        if (text == wanted || (prefix && text.rfind(wanted, 0) == 0)) {
            std::printf("{\"status\":%s}\n", json(text).c_str());
            return;
        }
        Sleep(50);
    }
    fail("the status reads \"" + text + "\", not \"" + wanted + "\"");
}

// The pixels of a screen rectangle, top row first, 0xRRGGBB.
std::vector<unsigned> grab(const RECT& rect)
{
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    std::vector<unsigned> pixels(static_cast<const unsigned*>(bits),
                                 static_cast<const unsigned*>(bits) + width * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    for (auto& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

void colours(int id)
{
    HWND control = GetDlgItem(mainWindow(), id);
    RECT rect{};
    GetWindowRect(control, &rect);
    std::map<unsigned, int> counts;
    for (const unsigned p : grab(rect))
        ++counts[p];
    std::string line = "{\"colours\":{";
    bool first = true;
    for (const auto& [colour, count] : counts) {
        char name[16];
        std::snprintf(name, sizeof name, "%06X", colour);
        line += std::string(first ? "" : ",") + "\"" + name + "\":" + std::to_string(count);
        first = false;
    }
    std::printf("%s}}\n", line.c_str());
}

void shot(const std::string& file, HWND window)
{
    if (!window)
        fail("no window to shoot");
    Sleep(300);
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const std::vector<unsigned> pixels = grab(rect);
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> data(static_cast<std::size_t>(stride * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned p = pixels[static_cast<std::size_t>((height - 1 - y) * width + x)];
            unsigned char* at = &data[static_cast<std::size_t>(y * stride + x * 3)];
            at[0] = p & 0xFF, at[1] = (p >> 8) & 0xFF, at[2] = (p >> 16) & 0xFF;
        }
    BITMAPFILEHEADER header{};
    BITMAPINFOHEADER infoHeader{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof infoHeader;
    header.bfSize = header.bfOffBits + static_cast<DWORD>(data.size());
    infoHeader.biSize = sizeof infoHeader;
    infoHeader.biWidth = width;
    infoHeader.biHeight = height;
    infoHeader.biPlanes = 1;
    infoHeader.biBitCount = 24;
    FILE* out = _wfopen(wide(file).c_str(), L"wb");
    if (!out)
        fail("cannot write " + file);
    std::fwrite(&header, sizeof header, 1, out);
    std::fwrite(&infoHeader, sizeof infoHeader, 1, out);
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
    std::printf("{\"shot\":%s,\"size\":[%d,%d]}\n", json(file).c_str(), width, height);
}

void checkLayout(HWND window, const FormLayout& layout, int firstId, const std::vector<std::string>& written)
{
    if (!window)
        fail("no window for the layout check");
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
    const auto within = [](long seen, int wanted) { return seen >= wanted - 1 && seen <= wanted + 1; };
    if (textOf(window) != layout.caption)
        fail("the caption reads \"" + textOf(window) + "\", not \"" + layout.caption + "\"");
    std::vector<HWND> focusOrder;
    int checked = 0;
    for (std::size_t row = 0; row < layout.controls.size(); ++row) {
        const ControlLayout& wanted = layout.controls[row];
        const std::string name = wanted.name;
        HWND parent = wanted.parent < 0 ? window : GetDlgItem(window, firstId + wanted.parent);
        HWND control = parent ? GetDlgItem(parent, firstId + static_cast<int>(row)) : nullptr;
        if (!control)
            fail(name + " (id " + std::to_string(firstId + row) + ") is missing from its parent");
        RECT rect{};
        GetWindowRect(control, &rect);
        POINT origin{0, 0};
        ClientToScreen(parent, &origin);
        const long left = rect.left - origin.x, top = rect.top - origin.y;
        const long width = rect.right - rect.left, height = rect.bottom - rect.top;
        if (!within(left, scaled(wanted.left)) || !within(top, scaled(wanted.top)))
            fail(name + " is at " + std::to_string(left) + "," + std::to_string(top) + ", not " +
                 std::to_string(scaled(wanted.left)) + "," + std::to_string(scaled(wanted.top)));
        if (wanted.kind != ControlKind::eLabel &&
            (!within(width, scaled(wanted.width)) || !within(height, scaled(wanted.height))))
            fail(name + " is " + std::to_string(width) + "x" + std::to_string(height) + ", not " +
                 std::to_string(scaled(wanted.width)) + "x" + std::to_string(scaled(wanted.height)));
        const DesignedFont& font = wanted.font ? *wanted.font : layout.font;
        if (wanted.kind == ControlKind::eLabel) {
            // One line of its font high, as wide as its text.
            if (height < scaled(font.pixels) || height > scaled(font.pixels) * 3 / 2 + 2 || width <= 0)
                fail(name + " is " + std::to_string(width) + "x" + std::to_string(height) +
                     ", not one line of " + std::to_string(font.pixels) + " pixels");
        }
        const bool hasText = wanted.kind == ControlKind::eLabel || wanted.kind == ControlKind::eButton ||
                             wanted.kind == ControlKind::eMemo;
        const bool rewritten = std::find(written.begin(), written.end(), name) != written.end();
        if (hasText && !rewritten && textOf(control).rfind(wanted.text, 0) != 0)
            fail(name + " reads \"" + textOf(control) + "\", not \"" + wanted.text + "\"");
        const bool tabStop = (GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0;
        if (tabStop != (wanted.focusOrder > 0))
            fail(name + (tabStop ? " is a tab stop" : " is no tab stop"));
        if (wanted.focusOrder > 0) {
            focusOrder.resize(std::max<std::size_t>(focusOrder.size(), static_cast<std::size_t>(wanted.focusOrder)));
            focusOrder[static_cast<std::size_t>(wanted.focusOrder - 1)] = control;
        }
        ++checked;
    }
    // The dialog manager's Tab, from each tab stop to the next (the hidden log is skipped
    // by Windows as by the user's Tab: only visible ones are asked about).
    for (std::size_t i = 1; i < focusOrder.size(); ++i) {
        if (!IsWindowVisible(focusOrder[i]))
            continue;
        HWND next = GetNextDlgTabItem(window, focusOrder[i - 1], FALSE);
        if (next != focusOrder[i])
            fail("Tab goes from " + std::to_string(GetDlgCtrlID(focusOrder[i - 1])) + " to " +
                 std::to_string(GetDlgCtrlID(next)) + ", not " + std::to_string(GetDlgCtrlID(focusOrder[i])));
    }
    std::printf("{\"layout\":%s,\"controls\":%d,\"dpi\":%d}\n", json(layout.caption).c_str(), checked, dpi);
}

void scheme()
{
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    const bool on = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                    (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    const auto rgb = [](COLORREF c) {
        return static_cast<unsigned>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    };
    std::printf("{\"face\":\"%06X\",\"text\":\"%06X\",\"high_contrast\":%s}\n",
                rgb(GetSysColor(COLOR_BTNFACE)), rgb(GetSysColor(COLOR_WINDOWTEXT)), on ? "true" : "false");
}

std::vector<std::string> split(const std::string& command)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // A box's caption ends in ":"; its answer is the last part.
    const std::size_t last = command.rfind(':');
    if (command.rfind("box:", 0) == 0 && last != std::string::npos && last > 4)
        return {"box", command.substr(4, last - 4), command.substr(last + 1)};
    for (std::size_t at; (at = command.find(':', start)) != std::string::npos; start = at + 1)
        parts.push_back(command.substr(start, at - start));
    parts.push_back(command.substr(start));
    return parts;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Under Wine's virtual desktop the program's standard output is not the caller's: the
    // lines go to the file named first, and "DONE" closes them.
    int i = 1;
    if (argc > 2 && std::wstring(argv[1]) == L"--out") {
        if (!_wfreopen(argv[2], L"w", stdout))
            return 2;
        i = 3;
    }
    for (; i < argc; ++i) {
        const std::vector<std::string> part = split(utf8(argv[i]));
        const std::string& name = part[0];
        const auto number = [&](std::size_t n) { return part.size() > n ? std::stoi(part[n]) : 0; };
        if (name == "wait-main")
            std::printf("{\"main\":%s}\n", json(textOf(mainWindow())).c_str());
        else if (name == "dump-main")
            dump(mainWindow());
        else if (name == "dump-info") {
            HWND info = waitWindow(VAROKEY_FORMINFO_CLASS, nullptr, 30);
            if (!info)
                fail("no info window");
            dump(info);
        } else if (name == "box" && part.size() == 3)
            answerBox(part[1], part[2]);
        else if (name == "click")
            click(number(1), false);
        else if (name == "dblclick")
            click(number(1), true);
        else if (name == "return")
            pressReturn(number(1));
        else if (name == "wait-status" && part.size() >= 2)
            waitStatus(utf8(argv[i]).substr(12), false);
        else if (name == "wait-status-prefix" && part.size() >= 2)
            waitStatus(utf8(argv[i]).substr(19), true);
        else if (name == "wait-notice" && part.size() >= 2)
            waitNotice(utf8(argv[i]).substr(12));
        else if (name == "wait-info" && part.size() == 2)
            waitInfo(part[1] == "shown");
        else if (name == "key" && part.size() == 2)
            key(part[1]);
        else if (name == "focus")
            focus();
        else if (name == "send" && part.size() == 3) {
            sendKey(virtualKey(part[1]), part[2] == "up");
            std::printf("{\"sent\":%s,\"up\":%s}\n", json(part[1]).c_str(),
                        part[2] == "up" ? "true" : "false");
        }
        else if ((name == "hold" || name == "hold-down") && part.size() == 3)
            hold(part[1], number(2), name == "hold");
        else if (name == "send-click")
            sendClick(number(1));
        else if (name == "point")
            point(number(1));
        else if (name == "point-desktop")
            point(0);
        else if (name == "await-box" && part.size() >= 2)
            awaitBox(utf8(argv[i]).substr(10));
        else if (name == "wait-ready")
            waitReady();
        else if (name == "dialog")
            dialog(utf8(argv[i]).size() > 7 ? utf8(argv[i]).substr(7) : std::string());
        else if (name == "progress")
            std::printf("{\"progress\":%d}\n",
                        static_cast<int>(SendMessageW(GetDlgItem(mainWindow(), IdProgressBarDownload),
                                                      0x0408 /* PBM_GETPOS */, 0, 0)));
        else if (name == "colours")
            colours(number(1));
        else if (name == "shot" && part.size() >= 2)
            shot(part[1] + (part.size() > 2 && part[2] != "info" ? ":" + part[2] : ""),
                 part.back() == "info" ? waitWindow(VAROKEY_FORMINFO_CLASS, nullptr, 30) : mainWindow());
        else if (name == "shot-picture" && part.size() >= 3) {
            const bool info = part[1] == "info";
            HWND window = info ? waitWindow(VAROKEY_FORMINFO_CLASS, nullptr, 30) : mainWindow();
            HWND picture = info ? GetDlgItem(GetDlgItem(window, IdPanelInfo), IdInfoImage1)
                                : GetDlgItem(window, IdImage1);
            shot(utf8(argv[i]).substr(std::string("shot-picture:").size() + part[1].size() + 1), picture);
        } else if (name == "shot-box" && part.size() >= 2)
            shot(utf8(argv[i]).substr(9), waitWindow(L"#32770", nullptr, 30));
        else if (name == "check-layout" && part.size() >= 2 && (part[1] == "main" || part[1] == "info")) {
            const std::vector<std::string> written(part.begin() + 2, part.end());
            if (part[1] == "main")
                checkLayout(mainWindow(), Form2Layout, Form2FirstId, written);
            else
                checkLayout(waitWindow(VAROKEY_FORMINFO_CLASS, nullptr, 30), FormInfoLayout, FormInfoFirstId, written);
        }
        else if (name == "scheme")
            scheme();
        else if (name == "sleep")
            Sleep(static_cast<DWORD>(number(1)));
        else if (name == "close")
            PostMessageW(mainWindow(), WM_CLOSE, 0, 0);
        else if (name == "close-info") {
            HWND info = waitWindow(VAROKEY_FORMINFO_CLASS, nullptr, 30);
            PostMessageW(info, WM_CLOSE, 0, 0);
        } else
            fail("unknown command " + utf8(argv[i]));
        std::fflush(stdout);
    }
    std::printf("DONE\n");
    std::fflush(stdout);
    return 0;
}
