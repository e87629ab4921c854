#pragma once
// The main window outputs on a terminal: the status line in its colour, a progress bar
// that redraws in place (plain lines when the output is not a terminal), and the log
// lines with --verbose.

#include <cstdio>

#include "../report/main_window_outputs.h"

// Colour unless NO_COLOR is set and not empty, or TERM is "dumb" (https://no-color.org).
[[nodiscard]] bool Colour_Wanted(const char* noColor, const char* term);

class TerminalOutputs final : public MainWindowOutputs {
public:
    // `terminal`: `out` is a terminal, so colours and the in-place bar are used.
    TerminalOutputs(std::FILE* out, bool terminal, bool colour, bool showLog);
    ~TerminalOutputs() override;

    void SetStatusColour(StatusColour colour) override;
    void SetStatusText(const char* text) override;
    void RepaintStatus() override;
    void SetProgress(int position) override;
    void RepaintProgress() override;
    void RepaintMainWindow() override;
    void AppendLogLine(const char* text) override;

    // Ends the progress bar's line, so that other output starts on a line of its own.
    void FinishLine();

private:
    std::FILE* out_;
    bool terminal_;
    bool colour_;
    bool showLog_;
    StatusColour statusColour_ = 0;
    int shownProgress_ = -1;
    bool barOnLine_ = false;
};
