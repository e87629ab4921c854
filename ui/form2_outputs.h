#pragma once
// The main window outputs, written with the main window's controls: the status label
// Label4, the progress bar and the log Memo1.

#include "flow/run_outcome_text.h"
#include "report/main_window_outputs.h"

class TForm2;

class Form2Outputs final : public MainWindowOutputs {
public:
    explicit Form2Outputs(TForm2& form) : form_(form) {}

    void SetStatusColour(StatusColour colour) override;
    void SetStatusText(const char* text) override;
    void RepaintStatus() override;
    void SetProgress(int position) override;
    void RepaintProgress() override;
    void RepaintMainWindow() override;
    void AppendLogLine(const char* text) override;
    // Says in the notice area that the run sends a packet again; cleared when the run
    // goes on (the bar moves, the status changes).
    void NoteRetry(int packet, int timeouts, int allowed) override;

private:
    void answerWindowSystem();

    RetryNotice retry_;

    TForm2& form_;
};
