#pragma once
// The main window: the stick's identity, the embedded firmware's version, the Update and
// Ende buttons, the status line, the progress bar and the log shown in debug mode. Built
// of the platform's own controls; its questions, labels and the update go through the one
// update flow, as the other front ends' do.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog_keys.h"
#include "form_controls.h"
#include "press_filter.h"
#include "flow/run_outcome_text.h"
#include "flow/update_flow.h"
#include "frontend/window_arguments.h"
#include "frontend/window_converter.h"
#include "report/main_window_outputs.h"

class TForm2 final : public MainWindowOutputs, private FlowFrontEnd {
public:
    // `converter`: the converter the update runs write to, which "Update" names in the
    // status line, and whose absence after a run is explained in the window's words; as
    // the Qt window receives it.
    explicit TForm2(WindowConverter converter = {});
    ~TForm2() override;
    TForm2(const TForm2&) = delete;
    TForm2& operator=(const TForm2&) = delete;

    HWND Handle = nullptr;
    HWND ButtonUpgrade = nullptr;
    HWND ButtonCancel = nullptr;
    HWND Image1 = nullptr;
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    HWND LabelStickSnr = nullptr;
    HWND LabelFw = nullptr;
    HWND Label3 = nullptr;
    HWND LabelStickFw = nullptr;
    HWND Label4 = nullptr;
    HWND Memo1 = nullptr;
    HWND ProgressBarDownload = nullptr;
    HWND Label5 = nullptr;

    void ButtonCancelClick();
    void ButtonUpgradeClick();
    void FormShow();
    void Image1Click();

    // Start-up's showing of the window: FormShow first, then the window reaches the
    // screen, unless FormShow asked to end the program.
    void Show_AtStartUp();
    bool Run_InProgress() const { return runInProgress_; }

    // For every message the program's message loop takes, before the dialog keyboard: true
    // when it was taken here (a press of "Update" that is not a deliberate one, F1).
    bool Filter_Input(const MSG& message);

    // A diagnostic of the serial backend or the stick library: into the log, below the
    // controls at once outside a run, and kept for the notice after a failed run.
    void Add_Diagnostic(const std::string& message);

    // The main window outputs.
    void SetStatusColour(StatusColour colour) override;
    void SetStatusText(const char* text) override;
    void RepaintStatus() override;
    void SetProgress(int position) override;
    void RepaintProgress() override;
    void RepaintMainWindow() override;
    void AppendLogLine(const char* text) override;
    // Says below the controls that the run sends a packet again; taken away when the run
    // goes on (the bar moves, the status changes).
    void NoteRetry(int packet, int timeouts, int allowed) override;

    static void Register_Class();

private:
    // FlowFrontEnd: the boxes, the stick labels, the run with its input held.
    BoxAnswer Ask(const MessageBoxText& box) override;
    BoxAnswer Ask_WithReason(const MessageBoxText& box, const std::string& reason) override;
    void Show_StickIdentity(const StickIdentity& identity) override;
    void Show_NewFirmware(const char* version) override;
    void Run_Transfer(const std::function<void()>& run) override;
    bool Wait_ForStick(std::chrono::milliseconds interval) override;
    void While_StickLibraryWaits() override;

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void answerWindowSystem();
    void showNotice(const std::vector<std::string>& paragraphs);
    void showRunOutcome(const std::vector<std::string>& paragraphs, bool closeRequested);
    void runHandler(void (TForm2::*handler)());
    // What the status is painted in: the colour the run asked for, or the scheme's text
    // colour under a high-contrast or dark scheme (frontend/status_colour.h).
    COLORREF statusTextColour() const;
    // The scheme changed (WM_SYSCOLORCHANGE, WM_SETTINGCHANGE): painted anew in its colours.
    void followColourScheme(UINT message, WPARAM wParam, LPARAM lParam);
    // While a call of the stick library waits outside a run: the wait cursor and the
    // status line saying so; the call has returned: both as they were.
    void beginLibraryWait();
    void endLibraryWait();

    WindowConverter converter_;
    DialogKeys keys_;
    RetryNotice retry_;
    std::vector<std::string> notice_;  // the paragraphs below the controls
    FormFonts fonts_{Form2Layout};
    HWND noticeRule_ = nullptr;
    HWND noticeText_ = nullptr;
    int baseClientHeight_ = 0;  // in design pixels, without the notice
    std::optional<StatusColour> statusColour_;  // nothing: the window-text colour
    std::vector<std::string> diagnostics_;
    std::unique_ptr<UpdateFlow> flow_;
    std::unique_ptr<PressFilter> press_;
    bool runInProgress_ = false;
    bool libraryWaiting_ = false;
    std::wstring statusBeforeWait_;
    std::optional<StatusColour> colourBeforeWait_;
    bool closeDeferred_ = false;
};

extern TForm2* Form2;
