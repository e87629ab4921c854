#include "terminal_outputs.h"

#include <algorithm>
#include <string>

namespace {

constexpr int barWidth = 50;

const char* ansiColour(StatusColour colour)
{
    switch (colour) {
    case clRed:
        return "\033[31m";
    case clGreen:
        return "\033[32m";
    case clBlue:
        return "\033[34m";
    default:
        return nullptr;
    }
}

}  // namespace

bool Colour_Wanted(const char* noColor, const char* term)
{
    if (noColor && noColor[0] != '\0')
        return false;
    return !(term && std::string(term) == "dumb");
}

TerminalOutputs::TerminalOutputs(std::FILE* out, bool terminal, bool colour, bool showLog)
    : out_(out), terminal_(terminal), colour_(terminal && colour), showLog_(showLog)
{
}

TerminalOutputs::~TerminalOutputs()
{
    FinishLine();
}

void TerminalOutputs::SetStatusColour(StatusColour colour)
{
    statusColour_ = colour;
}

// A terminal has no later repaint to wait for: each status text is shown as it is set,
// so a failed open shows "Fehler beim Öffnen von COMx" before the final "Fehler".
void TerminalOutputs::SetStatusText(const char* text)
{
    FinishLine();
    const char* escape = colour_ ? ansiColour(statusColour_) : nullptr;
    if (escape)
        std::fprintf(out_, "Status: %s%s\033[0m\n", escape, text ? text : "");
    else
        std::fprintf(out_, "Status: %s\n", text ? text : "");
    std::fflush(out_);
}

void TerminalOutputs::RepaintStatus()
{
    std::fflush(out_);
}

void TerminalOutputs::SetProgress(int position)
{
    position = std::clamp(position, 0, 100);
    if (position == shownProgress_)
        return;
    shownProgress_ = position;
    if (terminal_) {
        const int filled = position * barWidth / 100;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(barWidth - filled), '.');
        std::fprintf(out_, "\r[%s] %3d%%", bar.c_str(), position);
        barOnLine_ = true;
    } else {
        std::fprintf(out_, "Fortschritt: %d%%\n", position);
    }
    std::fflush(out_);
}

void TerminalOutputs::RepaintProgress()
{
    std::fflush(out_);
}

void TerminalOutputs::RepaintMainWindow()
{
    std::fflush(out_);
}

void TerminalOutputs::AppendLogLine(const char* text)
{
    if (!showLog_)
        return;
    const bool barWasShown = barOnLine_;
    FinishLine();
    std::fprintf(out_, "%s\n", text ? text : "");
    // The bar is drawn again below the log line at its next update.
    if (barWasShown)
        shownProgress_ = -1;
}

void TerminalOutputs::FinishLine()
{
    if (!barOnLine_)
        return;
    std::fputc('\n', out_);
    std::fflush(out_);
    barOnLine_ = false;
}
