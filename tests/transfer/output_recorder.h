#pragma once
// Records everything the engine reports through the main window outputs, in order.

#include <string>
#include <vector>

#include "report/main_window_outputs.h"

class OutputRecorder final : public MainWindowOutputs {
public:
    enum class Kind { Colour, Text, RepaintStatus, Progress, RepaintProgress, RepaintWindow, Log };
    struct Event {
        Kind kind;
        std::string text;        // Text, Log
        std::uint32_t value = 0; // Colour, Progress
    };

    OutputRecorder() { Set_MainWindowOutputs(this); }
    ~OutputRecorder() override { Set_MainWindowOutputs(nullptr); }

    void SetStatusColour(StatusColour colour) override { events.push_back({Kind::Colour, {}, colour}); }
    void SetStatusText(const char* text) override { events.push_back({Kind::Text, text}); }
    void RepaintStatus() override { events.push_back({Kind::RepaintStatus, {}}); }
    void SetProgress(int position) override
    {
        events.push_back({Kind::Progress, {}, static_cast<std::uint32_t>(position)});
    }
    void RepaintProgress() override { events.push_back({Kind::RepaintProgress, {}}); }
    void RepaintMainWindow() override { events.push_back({Kind::RepaintWindow, {}}); }
    void AppendLogLine(const char* text) override { events.push_back({Kind::Log, text}); }

    std::vector<std::string> Logs() const;
    // Each status as "colour text", e.g. "FF0000 Fehler"; the colour must come right before
    // its text.
    std::vector<std::string> Statuses() const;
    std::vector<int> ProgressValues() const;
    int Count(Kind kind) const;

    std::vector<Event> events;
};
