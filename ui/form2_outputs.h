#pragma once
// The main window outputs, written with the main window's controls: the status label
// Label4, the progress bar and the log Memo1.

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

private:
    void answerWindowSystem();

    TForm2& form_;
};
