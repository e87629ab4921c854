#pragma once
// The only way the transfer engine and the serial channel report anything: the status
// label, the progress bar, the log and forced repaints of the main window. Each front end
// (the Qt window, the terminal, the tests' recorder) implements this interface.

#include <cstdint>

// Status colours as 0xRRGGBB, the three colours the engine uses.
using StatusColour = std::uint32_t;
inline constexpr StatusColour clRed = 0xFF0000;
inline constexpr StatusColour clGreen = 0x008000;
inline constexpr StatusColour clBlue = 0x0000FF;

class MainWindowOutputs {
public:
    virtual ~MainWindowOutputs() = default;

    // Status label: the colour is always set before the text. Texts are UTF-8.
    virtual void SetStatusColour(StatusColour colour) = 0;
    virtual void SetStatusText(const char* text) = 0;
    virtual void RepaintStatus() = 0;

    // Progress bar, 0 to 100.
    virtual void SetProgress(int position) = 0;
    virtual void RepaintProgress() = 0;

    // The whole main window; the engine asks for it every 21 steps of a run, which is
    // also where a windowed front end answers the desktop's housekeeping.
    virtual void RepaintMainWindow() = 0;

    // One log line per call; lines are appended also while the log is hidden.
    virtual void AppendLogLine(const char* text) = 0;

    // The run sends `packet` (1-based, as a failure names it) again because its answer
    // timed out; `timeouts` of the `allowed` time-outs of the run have passed. A front end
    // may say so until the run goes on (the bar or the status changes) or ends; by
    // default nothing is shown.
    virtual void NoteRetry(int packet, int timeouts, int allowed)
    {
        (void)packet;
        (void)timeouts;
        (void)allowed;
    }
};

// Installs the outputs the engine reports to; nullptr discards everything (the default).
// The object must outlive every update run.
void Set_MainWindowOutputs(MainWindowOutputs* outputs);
MainWindowOutputs& Main_WindowOutputs();

// Appends one line to the main window's log.
void Log_Line(const char* text);
