#pragma once
// The main window outputs on a terminal: the status line in its colour, a progress bar
// that fits the terminal's width and redraws in place (plain lines when the output is not
// a terminal), and the log lines with --verbose. --quiet keeps only the last status for
// the outcome; --json prints each output as one JSON object per line.

#include <cstdio>
#include <string>

#include "../report/main_window_outputs.h"

// Colour unless NO_COLOR is set and not empty, or TERM is "dumb" (https://no-color.org).
[[nodiscard]] bool Colour_Wanted(const char* noColor, const char* term);

enum class OutputStyle { Text, Quiet, Json };

// The bar for `position` percent in a terminal `columns` wide: "[####....]  42%", never
// wider than the terminal less one column (a full line would wrap in some terminals), with
// the bar left out where even a short one does not fit.
[[nodiscard]] std::string Progress_BarText(int position, int columns);

class TerminalOutputs final : public MainWindowOutputs {
public:
    // `terminal`: `out` is a terminal, so colours and the in-place bar are used.
    TerminalOutputs(std::FILE* out, bool terminal, bool colour, bool showLog,
                    OutputStyle style = OutputStyle::Text);
    ~TerminalOutputs() override;

    void SetStatusColour(StatusColour colour) override;
    void SetStatusText(const char* text) override;
    void RepaintStatus() override;
    void SetProgress(int position) override;
    void RepaintProgress() override;
    void RepaintMainWindow() override;
    void AppendLogLine(const char* text) override;
    void NoteRetry(int packet, int timeouts, int allowed) override;

    // The last status text set, UTF-8: the outcome after a run.
    const std::string& LastStatus() const { return lastStatus_; }

    // Ends the progress bar's line, so that other output starts on a line of its own.
    void FinishLine();

private:
    std::FILE* out_;
    bool terminal_;
    bool colour_;
    bool showLog_;
    OutputStyle style_;
    std::string lastStatus_;
    StatusColour statusColour_ = 0;
    int shownProgress_ = -1;
    bool barOnLine_ = false;
};
