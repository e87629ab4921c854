#pragma once
// Keeps what a test needs of the main window outputs: the last status and its colour, the
// last progress position, and every log line.

#include <algorithm>
#include <string>
#include <vector>

#include "report/main_window_outputs.h"

class LastOutputs final : public MainWindowOutputs {
public:
    void SetStatusColour(StatusColour newColour) override { colour = newColour; }
    void SetStatusText(const char* text) override { status = text; }
    void RepaintStatus() override {}
    void SetProgress(int position) override { progress = position; }
    void RepaintProgress() override {}
    void RepaintMainWindow() override {}
    void AppendLogLine(const char* text) override { lines.emplace_back(text); }

    int Count(const std::string& line) const
    {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    StatusColour colour = 0;
    std::string status;
    int progress = -1;
    std::vector<std::string> lines;
};
