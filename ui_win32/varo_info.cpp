#include "varo_info.h"

#include <cstring>
#include <string>

#include "control_ids.h"
#include "picture.h"
#include "win_form.h"

TFormInfo* FormInfo = nullptr;

namespace {

constexpr wchar_t PanelClass[] = L"VAROKeyUpdate.Panel";

// The maker is fictional; the address and the web address under .example are too.
constexpr const wchar_t* MakerNameLine1 = L"KORVA Systemtechnik";
constexpr const wchar_t* MakerNameLine2 = L"GmbH & Co. KG";
constexpr const wchar_t* MakerStreet = L"Am Beispielhafen 17";
constexpr const wchar_t* MakerTown = L"12345 Musterstadt";
constexpr const wchar_t* MakerWeb = L"Web: www.korva.example";

// Until the first successful stick query; four dashes and a blank, unlike the three dashes
// that Show_StickId writes for a text of a bad length.
constexpr const wchar_t* InitialStickIdLine = L"Stick-ID: ---- ";
constexpr const wchar_t* UnknownStickIdLine = L"Stick-ID: ---";

}  // namespace

void TFormInfo::Register_Class()
{
    Register_FormClass(VAROKEY_FORMINFO_CLASS, windowProc, /*withIcon=*/true);
    Register_FormClass(PanelClass, panelProc, /*withIcon=*/false);
}

TFormInfo::TFormInfo()
{
    windowFont_ = Designed_Font(L"MS Sans Serif", 11);
    largeFont_ = Designed_Font(L"Arial", 13);
    idFont_ = Designed_Font(L"Arial", 11);
    Handle = Make_DialogWindow(VAROKEY_FORMINFO_CLASS, L"Varo Info", 369, 192, nullptr);
    SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageW(Handle, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_), FALSE);

    // The panel carries every other control; positions are the panel's.
    PanelInfo = Make_Control(Handle, PanelClass, L"", WS_CLIPSIBLINGS,
                             IdPanelInfo, 8, 8, 353, 177, windowFont_);
    SetWindowLongPtrW(PanelInfo, GWL_EXSTYLE, WS_EX_CONTROLPARENT);
    Label1 = Make_Label(PanelInfo, IdInfoLabel1, 16, 16, MakerNameLine1, largeFont_);
    ButtonBack = Make_Control(PanelInfo, L"BUTTON", L"zurück", BS_PUSHBUTTON | BS_NOTIFY | WS_TABSTOP,
                              IdButtonBack, 240, 136, 75, 25, windowFont_);
    Image1 = Make_Picture(PanelInfo, IdInfoImage1, 208, 16, 129, 105, IdLogo127, false);
    Label2 = Make_Label(PanelInfo, IdInfoLabel2, 16, 32, MakerNameLine2, largeFont_);
    Label3 = Make_Label(PanelInfo, IdInfoLabel3, 16, 56, MakerStreet, largeFont_);
    Label4 = Make_Label(PanelInfo, IdInfoLabel4, 16, 80, MakerTown, largeFont_);
    Label5 = Make_Label(PanelInfo, IdInfoLabel5, 16, 104, MakerWeb, largeFont_);
    SerNbr = Make_Label(PanelInfo, IdSerNbr, 16, 144, InitialStickIdLine, idFont_);
}

TFormInfo::~TFormInfo()
{
    if (Handle)
        DestroyWindow(Handle);
    DeleteObject(windowFont_);
    DeleteObject(largeFont_);
    DeleteObject(idFont_);
}

void TFormInfo::ButtonBackClick()
{
    // Hidden, not destroyed: the next logo click shows the same window again.
    shown_ = false;
    ShowWindow(Handle, SW_HIDE);
}

void TFormInfo::ShowModal(HWND owner)
{
    SetWindowLongPtrW(Handle, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    Centre_OnScreen(Handle);
    if (owner)
        EnableWindow(owner, FALSE);
    shown_ = true;
    ShowWindow(Handle, SW_SHOW);
    SetFocus(ButtonBack);
    MSG message;
    while (shown_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // The program is ending: the main loop sees the quit message too.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (got < 0)
            break;
        if (IsDialogMessageW(Handle, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    shown_ = false;
    if (owner)
        EnableWindow(owner, TRUE);
    ShowWindow(Handle, SW_HIDE);
    if (owner)
        SetActiveWindow(owner);
}

LRESULT CALLBACK TFormInfo::panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
    {
        // The panel's raised bevel.
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT rect;
        GetClientRect(window, &rect);
        DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        return SendMessageW(GetParent(window), message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK TFormInfo::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* form = reinterpret_cast<TFormInfo*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Return presses "zurück" while it has the focus, as on the original form.
    if (LRESULT result = 0; form && form->keys_.Handle(window, message, wParam, lParam, &result))
        return result;
    switch (message) {
    case WM_COMMAND:
        // A click on "zurück", and Escape (IDCANCEL), close the window as a dialog's do.
        if (form && ((LOWORD(wParam) == IdButtonBack && HIWORD(wParam) == BN_CLICKED) ||
                     LOWORD(wParam) == IDCANCEL))
            form->ButtonBackClick();
        return 0;
    case WM_CLOSE:
        // The close box: hidden, as "zurück" does.
        if (form)
            form->ButtonBackClick();
        return 0;
    case WM_DRAWITEM:
        if (Draw_Picture(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)))
            return TRUE;
        break;
    case WM_CTLCOLORSTATIC:
    {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Show_StickId(const char* text)
{
    if (!FormInfo)
        return;
    const std::size_t length = text ? std::strlen(text) : 0;
    std::wstring line = UnknownStickIdLine;
    if (length == 18 || length == 10)
        line = L"Stick-ID: " + Wide_Cp1252(text);
    Set_LabelText(FormInfo->SerNbr, line);
    Repaint_Now(FormInfo->SerNbr);
}
