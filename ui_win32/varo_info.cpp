#include "varo_info.h"

#include <cstring>
#include <string>

#include "control_ids.h"
#include "form_controls.h"
#include "picture.h"
#include "win_form.h"

TFormInfo* FormInfo = nullptr;

namespace {

constexpr wchar_t PanelClass[] = L"VAROKeyUpdate.Panel";

// Written for a text of a bad length; unlike the layout's first caption (four dashes and
// a blank), three dashes and nothing after them.
constexpr const wchar_t* UnknownStickIdLine = L"Stick-ID: ---";

}  // namespace

void TFormInfo::Register_Class()
{
    Register_FormClass(VAROKEY_FORMINFO_CLASS, windowProc, /*withIcon=*/true);
    Register_FormClass(PanelClass, panelProc, /*withIcon=*/false);
}

TFormInfo::TFormInfo()
{
    Handle = Make_FormWindow(VAROKEY_FORMINFO_CLASS, FormInfoLayout, fonts_);
    SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    // Made in the table's order, every control on the panel; positions are the panel's.
    const std::vector<HWND> controls =
        Build_FormControls(Handle, FormInfoLayout, fonts_, FormInfoFirstId, PanelClass);
    PanelInfo = Control_Of(controls, FormInfoRow::ePanelInfo);
    Label1 = Control_Of(controls, FormInfoRow::eLabel1);
    ButtonBack = Control_Of(controls, FormInfoRow::eButtonBack);
    Image1 = Control_Of(controls, FormInfoRow::eImage1);
    Label2 = Control_Of(controls, FormInfoRow::eLabel2);
    Label3 = Control_Of(controls, FormInfoRow::eLabel3);
    Label4 = Control_Of(controls, FormInfoRow::eLabel4);
    Label5 = Control_Of(controls, FormInfoRow::eLabel5);
    SerNbr = Control_Of(controls, FormInfoRow::eSerNbr);
}

TFormInfo::~TFormInfo()
{
    if (Handle)
        DestroyWindow(Handle);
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
