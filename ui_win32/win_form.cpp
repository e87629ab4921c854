/*
 * Converts text between UTF-8 or code page 1252 and UTF-16, and creates, sizes and places windows
 * from lengths given at 96 dpi. Design lengths pass through Scaled, while sizes read back from
 * Windows are already real pixels and must not be scaled again. Make_Label depends on Make_Control
 * setting the font before Set_LabelText measures with it. A form's class has to be registered
 * before its window is created.
 */
#include "win_form.h"

std::wstring Wide(const std::string& utf8)
{
    // A source length of zero makes the conversion call fail, so empty text returns early.
    if (utf8.empty())
        return {};
    // The first call only counts; the second fills. With an explicit length no terminator is
    // counted: the 7 bytes of "zurück" give 6 wide characters.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                           nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::wstring Wide_Cp1252(const char* text)
{
    if (!text || !*text)
        return {};
    // Length -1 converts up to and including the terminator, so "Stick" counts as 6 and is cut
    // back to 5 below.
    const int length = MultiByteToWideChar(1252, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(1252, 0, text, -1, wide.data(), length);
    // A failed conversion gives 0; subtracting 1 from that would ask for an enormous string.
    wide.resize(static_cast<std::size_t>(length > 0 ? length - 1 : 0));
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

int System_Dpi()
{
    // Read once, at the first call, so all windows and fonts share one scale for the life of the
    // process.
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        const int value = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen)
            ReleaseDC(nullptr, screen);
        return value > 0 ? value : 96;
    }();
    return dpi;
}

int Scaled(int pixels96)
{
    // MulDiv rounds to the nearest pixel: 11 at 120 dpi is 13.75 and becomes 14.
    return MulDiv(pixels96, System_Dpi(), 96);
}

HFONT Designed_Font(const wchar_t* face, int pixels96)
{
    LOGFONTW font{};
    // The minus sign selects character height; a positive value would mean cell height, leading
    // included. The caller owns the font and must delete it.
    font.lfHeight = -Scaled(pixels96);  // character height, as the form designer gives it
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

HWND Make_Control(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style,
                  int id, int left, int top, int width, int height, HFONT font)
{
    // For a child window the menu parameter carries the control's id, which comes back in
    // WM_COMMAND.
    HWND control = CreateWindowExW(0, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                                   Scaled(left), Scaled(top), Scaled(width), Scaled(height), parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (control && font)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

HWND Make_Label(HWND parent, int id, int left, int top, const std::wstring& text, HFONT font)
{
    // The 1 by 1 size is a placeholder until the text is measured. SS_NOPREFIX shows "&" as
    // itself, as in "GmbH & Co. KG".
    HWND label = Make_Control(parent, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, id, left, top, 1, 1, font);
    Set_LabelText(label, text);
    return label;
}

void Set_LabelText(HWND label, const std::wstring& text)
{
    HDC dc = GetDC(label);
    // A fresh device context holds the system font, so the label's own font is selected for
    // measuring and the old one restored before release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    SetWindowTextW(label, text.c_str());
    // A self-sizing label: as wide as its text, one line high.
    SetWindowPos(label, nullptr, 0, 0, size.cx, metrics.tmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(label, nullptr, TRUE);
}

namespace {

// Takes real pixels. Left and top come out negative by the frame's thickness, so callers use the
// differences.
RECT outerRect(int clientWidth, int clientHeight)
{
    RECT rect{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&rect, DialogStyle, FALSE, DialogExStyle);
    return rect;
}

}  // namespace

HWND Make_DialogWindow(const wchar_t* className, const std::wstring& caption, int clientWidth96,
                       int clientHeight96, HWND owner)
{
    const RECT rect = outerRect(Scaled(clientWidth96), Scaled(clientHeight96));
    // Created hidden, since DialogStyle lacks WS_VISIBLE.
    return CreateWindowExW(DialogExStyle, className, caption.c_str(), DialogStyle, CW_USEDEFAULT,
                           CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top, owner,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

void Set_ClientHeight(HWND window, int clientHeight96)
{
    RECT client{};
    GetClientRect(window, &client);
    // Only the height is a design length; scaling the width too would widen the window at each
    // call above 96 dpi.
    const RECT rect = outerRect(client.right, Scaled(clientHeight96));
    SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Set_OuterHeight(HWND window, int outerHeight96)
{
    RECT outer{};
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, Scaled(outerHeight96),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Centre_OnScreen(HWND window)
{
    RECT area{};
    // The work area leaves out the task bar, and its origin need not be 0, hence the added left
    // and top.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT outer{};
    GetWindowRect(window, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Repaint_Now(HWND window)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Register_FormClass(const wchar_t* className, WNDPROC procedure, bool withIcon)
{
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = procedure;
    form.hInstance = GetModuleHandleW(nullptr);
    form.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Windows expects a system colour index plus one here, which keeps index 0 distinct from no
    // brush.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = className;
    if (withIcon)
        form.hIcon = LoadIconW(form.hInstance, MAKEINTRESOURCEW(1));
    RegisterClassExW(&form);
}
