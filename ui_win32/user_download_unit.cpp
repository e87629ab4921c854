#include "user_download_unit.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "control_ids.h"
#include "frontend/run_scope.h"
#include "frontend/status_colour.h"
#include "i18n/translate.h"
#include "library_wait.h"
#include "message_box.h"
#include "message_pump.h"
#include "picture.h"
#include "transfer/run_failure.h"
#include "varo_info.h"
#include "win_form.h"

TForm2* Form2 = nullptr;

namespace {

constexpr int NoticeLeft = 16;
constexpr int NoticeWidth = 337;
constexpr int NoticeRuleGap = 8;  // between the line above the notice and its text
constexpr int NoticeBottomGap = 12;

bool terminationRequested = false;

// Ending the program from a handler: the message loop ends when control next returns to it.
void requestTermination()
{
    terminationRequested = true;
    PostQuitMessage(0);
}

std::wstring waitingText()
{
    return Wide(Tr("Waiting for the stick library…"));
}

// Whether the mouse is over `window` or one of its controls.
bool cursorOver(HWND window)
{
    POINT at{};
    GetCursorPos(&at);
    HWND under = WindowFromPoint(at);
    return under == window || IsChild(window, under);
}

std::string joined(const std::vector<std::string>& paragraphs)
{
    std::string text;
    for (const auto& paragraph : paragraphs) {
        if (!text.empty())
            text += "\n\n";
        text += paragraph;
    }
    return text;
}

// "\n" as the edit control and the static control break lines: "\r\n".
std::wstring windowsLines(const std::wstring& text)
{
    std::wstring result;
    for (const wchar_t c : text) {
        if (c == L'\n')
            result += L'\r';
        result += c;
    }
    return result;
}

}  // namespace

void TForm2::Register_Class()
{
    Register_FormClass(VAROKEY_FORM2_CLASS, windowProc, /*withIcon=*/true);
}

TForm2::TForm2(WindowConverter converter)
    : converter_(std::move(converter))
{
    Handle = Make_FormWindow(VAROKEY_FORM2_CLASS, Form2Layout, fonts_);
    SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    // Made in the table's order; the focus goes Update, Ende, then the log.
    const std::vector<HWND> controls = Build_FormControls(Handle, Form2Layout, fonts_, Form2FirstId);
    Image1 = Control_Of(controls, Form2Row::eImage1);
    Label1 = Control_Of(controls, Form2Row::eLabel1);
    LabelStickSnr = Control_Of(controls, Form2Row::eLabelStickSnr);
    Label3 = Control_Of(controls, Form2Row::eLabel3);
    LabelStickFw = Control_Of(controls, Form2Row::eLabelStickFw);
    Label2 = Control_Of(controls, Form2Row::eLabel2);
    LabelFw = Control_Of(controls, Form2Row::eLabelFw);
    ButtonUpgrade = Control_Of(controls, Form2Row::eButtonUpgrade);
    ButtonCancel = Control_Of(controls, Form2Row::eButtonCancel);
    ProgressBarDownload = Control_Of(controls, Form2Row::eProgressBarDownload);
    Label5 = Control_Of(controls, Form2Row::eLabel5);
    Label4 = Control_Of(controls, Form2Row::eLabel4);
    Memo1 = Control_Of(controls, Form2Row::eMemo1);

    flow_ = std::make_unique<UpdateFlow>(static_cast<FlowFrontEnd&>(*this));
    press_ = std::make_unique<PressFilter>(Handle, ButtonUpgrade);
    Set_MainWindowOutputs(this);

    Check_DebugSwitch();
    if (DebugMode == 0) {
        ShowWindow(Memo1, SW_HIDE);
        Set_OuterHeight(Handle, NormalModeOuterHeight);
    }
    RECT client{};
    GetClientRect(Handle, &client);
    baseClientHeight_ = MulDiv(client.bottom, 96, System_Dpi());
}

TForm2::~TForm2()
{
    if (&Main_WindowOutputs() == this)
        Set_MainWindowOutputs(nullptr);
    if (IsWindow(Handle))
        DestroyWindow(Handle);
}

void TForm2::runHandler(void (TForm2::*handler)())
{
    // No press counts while a handler holds the window.
    const DeliberatePress::Hold hold(press_->Rules());
    // An exception in a handler is shown in the error box and the program goes on.
    try {
        (this->*handler)();
    } catch (const std::exception& error) {
        Show_Exception(Handle, Wide(error.what()));
    } catch (...) {
        Show_Exception(Handle, L"Unbekannter Fehler");
    }
}

void TForm2::Show_AtStartUp()
{
    runHandler(&TForm2::FormShow);
    if (terminationRequested)
        return;
    Centre_OnScreen(Handle);
    ShowWindow(Handle, SW_SHOW);
    UpdateWindow(Handle);
    SetForegroundWindow(Handle);
    SetFocus(ButtonUpgrade);
    press_->Rules().Window_Shown();
}

bool TForm2::Filter_Input(const MSG& message)
{
    // The info window by keyboard: F1, for the logo has no place in the focus order.
    if (message.message == WM_KEYDOWN && message.wParam == VK_F1 &&
        (message.hwnd == Handle || IsChild(Handle, message.hwnd))) {
        if ((message.lParam & (1 << 30)) == 0 && !runInProgress_)
            runHandler(&TForm2::Image1Click);
        return true;
    }
    return press_->Filter(message);
}

void TForm2::FormShow()
{
    const FlowResult result = flow_->Start_Up();
    endLibraryWait();
    if (result == FlowResult::EndProgram)
        requestTermination();
}

void TForm2::ButtonUpgradeClick()
{
    if (runInProgress_)
        return;
    // Our own line, before the run's first step sets the status: the converter the update
    // is about to write to, so that a user with several adapters sees which one it is.
    if (!converter_.text.empty()) {
        char line[512];
        std::snprintf(line, sizeof line, Tr("Port: %s"), converter_.text.c_str());
        statusColour_.reset();
        Set_LabelText(Label4, Wide(line));
        Repaint_Now(Label4);
    }
    const UpdateOutcome outcome = flow_->Update_Click();
    endLibraryWait();
    if (outcome.flow == FlowResult::EndProgram) {
        requestTermination();
        return;
    }
    if (terminationRequested)
        return;  // closed while the stick library was called: no run, nothing to show
    // The reason of a failure and what the stick reports now; a close asked for during
    // the run comes after the outcome.
    showRunOutcome(Window_OutcomeParagraphs(outcome, diagnostics_, converter_),
                   std::exchange(closeDeferred_, false));
}

void TForm2::ButtonCancelClick()
{
    SendMessageW(Handle, WM_CLOSE, 0, 0);
}

void TForm2::Image1Click()
{
    // A failed reading says nothing and changes nothing.
    const bool read = flow_->Read_StickAgain();
    endLibraryWait();
    if (read)
        Repaint_Now(Handle);
    if (terminationRequested)
        return;
    FormInfo->ShowModal(Handle);
}

void TForm2::Add_Diagnostic(const std::string& message)
{
    diagnostics_.push_back(message);
    AppendLogLine(message.c_str());
    // Outside a run it is shown at once; during a run it waits for the outcome, which
    // shows it with the run's reason.
    if (!runInProgress_ && std::find(notice_.begin(), notice_.end(), message) == notice_.end()) {
        std::vector<std::string> paragraphs = notice_;
        paragraphs.push_back(message);
        showNotice(paragraphs);
    }
}

BoxAnswer TForm2::Ask_WithReason(const MessageBoxText& box, const std::string& reason)
{
    endLibraryWait();
    if (terminationRequested)
        return Stopping_Answer(box);
    // The download-mode box names why the stick could not be switched, below its own text.
    const std::wstring text = Wide(box.text) + L"\n\n" + Wide(reason);
    HWND owner = IsWindowVisible(Handle) ? Handle : nullptr;
    return Message_Box(owner, text, Wide(box.caption), box.hasCancel);
}

BoxAnswer TForm2::Ask(const MessageBoxText& box)
{
    endLibraryWait();
    if (terminationRequested)
        return Stopping_Answer(box);  // closed while the stick library was called
    std::wstring text = Wide(box.text);
    // The no-stick box also names what kept the stick library from loading, below its own
    // text, so that a desktop user sees why no stick was found.
    if (&box == &NoStickBox) {
        for (const auto& diagnostic : diagnostics_)
            text += L"\n\n" + Wide(diagnostic);
    }
    HWND owner = IsWindowVisible(Handle) ? Handle : nullptr;
    return Message_Box(owner, text, Wide(box.caption), box.hasCancel);
}

void TForm2::Show_StickIdentity(const StickIdentity& identity)
{
    endLibraryWait();
    Show_StickId(identity.stickIdText.c_str());
    Set_LabelText(LabelStickSnr, Wide(identity.serialText));
    Set_LabelText(LabelStickFw, Wide(identity.firmwareText));
}

void TForm2::Show_NewFirmware(const char* version)
{
    Set_LabelText(LabelFw, Wide(version));
}

// The update run holds the thread for tens of seconds, on the one user-interface thread
// as the original did. At its repaint points the window answers Windows (so Windows never
// shows it as not responding), paints, and takes a request to close; clicks and keys are
// dropped as they arrive, so that nothing done during the run is carried out after it.
void TForm2::Run_Transfer(const std::function<void()>& run)
{
    endLibraryWait();
    diagnostics_.clear();
    showNotice({});
    RunScope scope(runInProgress_);
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    run();
    // Input made since the run's last repaint point is still queued: dropped too.
    answerWindowSystem();
    SetCursor(previous);
}

// Between two readings of the stick after the run (within Run_Transfer): the window says
// what it waits for, paints and answers Windows, drops input as during the run, and stops
// waiting when it was asked to close.
bool TForm2::Wait_ForStick(std::chrono::milliseconds interval)
{
    if (notice_.empty())
        showNotice({Describe_Rereading()});
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(interval.count());
    for (;;) {
        answerWindowSystem();
        const ULONGLONG now = GetTickCount64();
        if (closeDeferred_ || now >= end)
            break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
    return !closeDeferred_;
}

// Outside a run the window says that it waits and can be ended (library_wait.h). After a
// run, while the stick is read again, the run's rules hold: input is dropped, and a close
// waits for the outcome; it also stops the call, so that the outcome comes.
void TForm2::While_StickLibraryWaits()
{
    if (runInProgress_) {
        answerWindowSystem();
        if (closeDeferred_)
            Request_RunStop();
        return;
    }
    beginLibraryWait();
    Wait_ForStickLibrary(Handle, ButtonCancel);
}

void TForm2::beginLibraryWait()
{
    if (libraryWaiting_)
        return;
    libraryWaiting_ = true;
    wchar_t status[512] = {};
    GetWindowTextW(Label4, status, 512);
    statusBeforeWait_ = status;
    colourBeforeWait_ = statusColour_;
    statusColour_.reset();  // the window-text colour
    Set_LabelText(Label4, waitingText());
    Repaint_Now(Label4);
    if (cursorOver(Handle))
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
}

void TForm2::endLibraryWait()
{
    if (!libraryWaiting_)
        return;
    libraryWaiting_ = false;
    if (!IsWindow(Handle))
        return;
    // Unless the flow has said something of its own there meanwhile ("Fehler").
    wchar_t status[512] = {};
    GetWindowTextW(Label4, status, 512);
    if (status == waitingText()) {
        statusColour_ = colourBeforeWait_;
        Set_LabelText(Label4, statusBeforeWait_);
        Repaint_Now(Label4);
    }
    if (cursorOver(Handle))
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
}

void TForm2::answerWindowSystem()
{
    if (!runInProgress_)
        return;
    // The close box and Alt+F4 ask to close, and the window holds that until the run has
    // ended; "Ende" and Escape are dropped with the rest.
    DroppedInput asked;
    Answer_WindowSystem(Handle, ButtonCancel, &asked);
    if (asked.close)
        closeDeferred_ = true;
}

void TForm2::SetStatusColour(StatusColour colour)
{
    statusColour_ = colour;
    InvalidateRect(Label4, nullptr, TRUE);
}

void TForm2::SetStatusText(const char* text)
{
    if (retry_.Ends_AtStatus())
        showNotice({});
    Set_LabelText(Label4, Wide(text ? text : ""));
}

void TForm2::RepaintStatus()
{
    Repaint_Now(Label4);
}

void TForm2::SetProgress(int position)
{
    const int shown = static_cast<int>(SendMessageW(ProgressBarDownload, PBM_GETPOS, 0, 0));
    if (retry_.Ends_AtProgress(shown, position))
        showNotice({});
    SendMessageW(ProgressBarDownload, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void TForm2::NoteRetry(int packet, int timeouts, int allowed)
{
    showNotice({retry_.Note(packet, timeouts, allowed)});
    Repaint_Now(Handle);
    answerWindowSystem();
}

void TForm2::RepaintProgress()
{
    Repaint_Now(ProgressBarDownload);
    answerWindowSystem();
}

void TForm2::RepaintMainWindow()
{
    Repaint_Now(Handle);
    answerWindowSystem();
}

void TForm2::AppendLogLine(const char* text)
{
    // Also while the memo is hidden (normal mode): the lines are kept, never removed.
    const std::wstring line = L"\r\n" + windowsLines(Wide(text ? text : ""));
    const LRESULT length = GetWindowTextLengthW(Memo1);
    SendMessageW(Memo1, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendMessageW(Memo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

void TForm2::showNotice(const std::vector<std::string>& paragraphs)
{
    notice_ = paragraphs;
    if (paragraphs.empty()) {
        if (noticeText_) {
            ShowWindow(noticeText_, SW_HIDE);
            ShowWindow(noticeRule_, SW_HIDE);
            Set_ClientHeight(Handle, baseClientHeight_);
        }
        return;
    }
    if (!noticeText_) {
        noticeRule_ = Make_Control(Handle, L"STATIC", L"", SS_ETCHEDHORZ, IdNoticeRule, NoticeLeft,
                                   baseClientHeight_, NoticeWidth, 2, nullptr);
        noticeText_ = Make_Control(Handle, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, IdNotice, NoticeLeft,
                                   baseClientHeight_ + NoticeRuleGap, NoticeWidth, 1, fonts_.Of(nullptr));
    }
    // The core's messages as the window words them (a terminal's quotes made plain).
    const std::wstring text = windowsLines(Wide(Window_Words(joined(paragraphs))));
    // As high as the text broken into lines at blanks within the notice's width.
    HDC dc = GetDC(noticeText_);
    HGDIOBJ old = SelectObject(dc, fonts_.Of(nullptr));
    RECT rect{0, 0, Scaled(NoticeWidth), 0};
    DrawTextW(dc, text.c_str(), -1, &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(noticeText_, dc);
    SetWindowTextW(noticeText_, text.c_str());
    SetWindowPos(noticeText_, nullptr, 0, 0, Scaled(NoticeWidth), rect.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int height96 = MulDiv(rect.bottom, 96, System_Dpi());
    Set_ClientHeight(Handle, baseClientHeight_ + NoticeRuleGap + height96 + NoticeBottomGap);
    ShowWindow(noticeRule_, SW_SHOW);
    ShowWindow(noticeText_, SW_SHOW);
}

void TForm2::showRunOutcome(const std::vector<std::string>& paragraphs, bool closeRequested)
{
    showNotice(paragraphs);
    if (!closeRequested)
        return;

    // The window was asked to close while the stick was being written. It closes now,
    // but only once the user has seen how the update ended.
    wchar_t status[128] = {};
    GetWindowTextW(Label4, status, 128);
    Message_Box(Handle, Wide(Closed_DuringUpdate_Text(Utf8(status), paragraphs)), ApplicationTitle,
                false);
    DestroyWindow(Handle);
}

COLORREF TForm2::statusTextColour() const
{
    const auto rgb = [](COLORREF colour) {
        return static_cast<StatusColour>((GetRValue(colour) << 16) | (GetGValue(colour) << 8) |
                                         GetBValue(colour));
    };
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    const bool highContrast = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                              (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    // The label lies on the button face, in the window-text colour as every other label.
    const StatusColour shown = Status_PaintColour(statusColour_, rgb(GetSysColor(COLOR_BTNFACE)),
                                                  rgb(GetSysColor(COLOR_WINDOWTEXT)), highContrast);
    return RGB((shown >> 16) & 0xFF, (shown >> 8) & 0xFF, shown & 0xFF);
}

void TForm2::followColourScheme(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The common controls (the progress bar) take the new colours when told, as a dialog
    // tells them.
    if (message == WM_SYSCOLORCHANGE)
        SendMessageW(ProgressBarDownload, message, wParam, lParam);
    RedrawWindow(Handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

LRESULT CALLBACK TForm2::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* form = reinterpret_cast<TForm2*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form)
        return form->handle(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TForm2::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Return presses the focused button, as on the original form; Escape (IDCANCEL) does
    // nothing: the window has no cancel button.
    if (LRESULT result = 0; keys_.Handle(Handle, message, wParam, lParam, &result))
        return result;
    switch (message) {
    case WM_COMMAND:
    {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == IdButtonUpgrade && code == BN_CLICKED)
            runHandler(&TForm2::ButtonUpgradeClick);
        else if (id == IdButtonCancel && code == BN_CLICKED)
            runHandler(&TForm2::ButtonCancelClick);
        else if (id == IdImage1 && code == STN_CLICKED && !runInProgress_)
            runHandler(&TForm2::Image1Click);
        return 0;
    }
    case WM_DRAWITEM:
        if (Draw_Picture(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)))
            return TRUE;
        break;
    case WM_CTLCOLORSTATIC:
    {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const bool status = reinterpret_cast<HWND>(lParam) == Label4;
        SetTextColor(dc, status ? statusTextColour() : GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        followColourScheme(message, wParam, lParam);
        break;
    case WM_SETCURSOR:
        if (runInProgress_ || libraryWaiting_) {
            SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        // Closing in the middle of an update would leave the stick half written: the close
        // waits until the run has ended and the user has seen its outcome.
        if (runInProgress_) {
            closeDeferred_ = true;
            return 0;
        }
        DestroyWindow(Handle);
        return 0;
    case WM_DESTROY:
        // Closing the main window ends the program.
        requestTermination();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(Handle, message, wParam, lParam);
}
