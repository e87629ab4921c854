/*
 * Shows the state of an update run on a stream in one of three styles: readable text, JSON lines,
 * or nothing at all. Each setter records what it must remember, then branches on the style. In
 * text style on a terminal the progress bar stays on an unfinished line, so barOnLine_ tells the
 * other methods to end that line before they print, and shownProgress_ suppresses repeated values.
 */
#include "terminal_outputs.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "console.h"
#include "flow/failure_reason.h"
#include "json_line.h"

namespace {

// Limits for the cells between the brackets, not for the whole line.
constexpr int widestBar = 50;
constexpr int shortestBar = 10;

// The terminal's width in columns: what the terminal says, else $COLUMNS, else 80.
int terminalColumns(std::FILE* out)
{
    if (const int columns = Output_Columns(out); columns > 0)
        return columns;
    if (const char* columns = std::getenv("COLUMNS")) {
        // Text that is not a number gives 0 here and falls through to the default of 80.
        const int value = std::atoi(columns);
        if (value > 0)
            return value;
    }
    return 80;
}

// Null stands for a colour without an escape sequence; the status is then printed plain, without
// the reset code either.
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

// Example for 42 percent: 80 columns leave room for 72 cells, capped to 50, of which 50 * 42 / 100
// = 21 are filled. With 20 columns there are 12 cells, 5 of them filled, and the line is 19 wide.
// With 17 columns the room is 9, below the shortest bar, and " 42%" alone is returned.
std::string Progress_BarText(int position, int columns)
{
    // The clamp also keeps the number to three digits, which the reserved width and the small
    // buffer rely on.
    position = std::clamp(position, 0, 100);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", position);
    // "[" + bar + "] " + "100%" in at most columns - 1.
    const int room = columns - 1 - 3 - 4;
    if (room < shortestBar)
        return percent;
    const int width = std::min(widestBar, room);
    const int filled = position * width / 100;
    std::string bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    return bar + "] " + percent;
}

// Outside text style both terminal_ and colour_ are forced to false, so no escape sequence or
// carriage return gets into JSON lines, and barOnLine_ stays false.
TerminalOutputs::TerminalOutputs(std::FILE* out, bool terminal, bool colour, bool showLog,
                                 OutputStyle style)
    : out_(out)
    , terminal_(terminal && style == OutputStyle::Text)
    , colour_(terminal && colour && style == OutputStyle::Text)
    , showLog_(showLog)
    , style_(style)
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
    // Stored before the style is looked at, because LastStatus() has to give the outcome in a
    // quiet run as well.
    lastStatus_ = text ? text : "";
    if (style_ == OutputStyle::Quiet)
        return;
    if (style_ == OutputStyle::Json) {
        JsonLine("status").Text("text", lastStatus_).Print(out_);
        return;
    }
    FinishLine();
    const char* escape = colour_ ? ansiColour(statusColour_) : nullptr;
    if (escape)
        Print_Text(out_, "Status: %s%s\033[0m\n", escape, text ? text : "");
    else
        Print_Text(out_, "Status: %s\n", text ? text : "");
    std::fflush(out_);
}

void TerminalOutputs::RepaintStatus()
{
    std::fflush(out_);
}

void TerminalOutputs::SetProgress(int position)
{
    position = std::clamp(position, 0, 100);
    // Compared after clamping, so 100 followed by 120 prints once. The starting value -1 lies
    // outside the range and lets a first 0 through.
    if (position == shownProgress_)
        return;
    shownProgress_ = position;
    if (style_ == OutputStyle::Quiet)
        return;
    if (style_ == OutputStyle::Json) {
        JsonLine("progress").Number("percent", position).Print(out_);
        return;
    }
    if (terminal_) {
        // Measured at each step: the user may narrow the terminal during the run. The
        // rest of the line is cleared, in case the last bar was wider.
        Print_Text(out_, "\r%s\033[K", Progress_BarText(position, terminalColumns(out_)).c_str());
        barOnLine_ = true;
    } else {
        Print_Text(out_, "Fortschritt: %d%%\n", position);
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
    if (!showLog_ || style_ == OutputStyle::Quiet)
        return;
    if (style_ == OutputStyle::Json) {
        JsonLine("log").Text("text", text ? text : "").Print(out_);
        return;
    }
    // Read before FinishLine() clears it. Resetting shownProgress_ afterwards makes even an
    // unchanged percentage count as new, or the bar would stay away until the value moved.
    const bool barWasShown = barOnLine_;
    FinishLine();
    Print_Text(out_, "%s\n", text ? text : "");
    // The bar is drawn again below the log line at its next update.
    if (barWasShown)
        shownProgress_ = -1;
}

// Does nothing when no bar is open, so it can be called before any output without leaving blank
// lines.
void TerminalOutputs::FinishLine()
{
    if (!barOnLine_)
        return;
    Write_Text(out_, "\n");
    std::fflush(out_);
    barOnLine_ = false;
}

// Told whatever showLog_ says: a retry is shown without --verbose too. The JSON form carries the
// numbers as well as the finished sentence.
void TerminalOutputs::NoteRetry(int packet, int timeouts, int allowed)
{
    if (style_ == OutputStyle::Quiet)
        return;
    const std::string text = Describe_Retry(packet, timeouts, allowed);
    if (style_ == OutputStyle::Json) {
        JsonLine("retry")
            .Number("packet", packet)
            .Number("timeouts", timeouts)
            .Number("allowed", allowed)
            .Text("text", text)
            .Print(out_);
        return;
    }
    const bool barWasShown = barOnLine_;
    FinishLine();
    Print_Text(out_, "%s\n", text.c_str());
    if (barWasShown)
        shownProgress_ = -1;
    std::fflush(out_);
}
