#pragma once
// The main window outputs, written with the main window's controls: the status label
// Label4, the progress bar and the log Memo1.

#include <memory>
#include <optional>

#include "flow/run_outcome_text.h"
#include "report/main_window_outputs.h"

class QObject;
class TForm2;

class Form2Outputs final : public MainWindowOutputs {
public:
    explicit Form2Outputs(TForm2& form);
    ~Form2Outputs() override;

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

    // The status in the window-text colour again, as at start (our own line before a run).
    void Reset_StatusColour();

private:
    void answerWindowSystem();
    // Paints the status in the colour the run asked for, or in the palette's text colour
    // where the palette is one the run's colours were not made for (frontend/status_colour.h);
    // again whenever the palette changes.
    void applyStatusColour();

    TForm2& form_;
    RetryNotice retry_;
    std::optional<StatusColour> statusColour_;  // nothing: the window-text colour
    std::unique_ptr<QObject> paletteWatch_;
};
