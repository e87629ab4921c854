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
//   dialog:CAPTION       waits for a dialog of the program (class #32770) and prints its
//                        texts: the converter chooser's question and rows, the help text
//   colours:ID           the colours the control shows on screen, counted
//   progress             the progress bar's position
//   shot:FILE[:info]     the window as it is on screen, into a 24-bit BMP file
//   shot-box:FILE        the same for the program's box or dialog
//   sleep:MS, close      a pause; a request to close the main window

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "control_ids.h"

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
    std::printf("{\"box\":%s,\"text\":%s,\"buttons\":[%s],\"icon\":%s}\n", json(caption).c_str(),
                json(text).c_str(), buttons.c_str(), GetDlgItem(box, 20) ? "true" : "false");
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

void dialog(const std::string& caption)
{
    HWND box = waitWindow(L"#32770", wide(caption).c_str(), 60);
    if (!box)
        fail("no dialog \"" + caption + "\"");
    Sleep(200);
    std::string line = "{\"dialog\":" + json(caption);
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
        CloseHandle(process);
        line += "],\"selected\":" +
                std::to_string(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    if (HWND help = GetDlgItem(box, IdHelpText))
        line += ",\"help\":" + json(textOf(help));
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
        else if (name == "dialog" && part.size() >= 2)
            dialog(utf8(argv[i]).substr(7));
        else if (name == "progress")
            std::printf("{\"progress\":%d}\n",
                        static_cast<int>(SendMessageW(GetDlgItem(mainWindow(), IdProgressBarDownload),
                                                      0x0408 /* PBM_GETPOS */, 0, 0)));
        else if (name == "colours")
            colours(number(1));
        else if (name == "shot" && part.size() >= 2)
            shot(part[1] + (part.size() > 2 && part[2] != "info" ? ":" + part[2] : ""),
                 part.back() == "info" ? waitWindow(VAROKEY_FORMINFO_CLASS, nullptr, 30) : mainWindow());
        else if (name == "shot-box" && part.size() >= 2)
            shot(utf8(argv[i]).substr(9), waitWindow(L"#32770", nullptr, 30));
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
