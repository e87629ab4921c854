/*
 * Filters the recorded event list into the views that tests compare: log lines, statuses, progress
 * values and counts. Each query walks the events in recorded order and leaves them unchanged.
 */
#include "output_recorder.h"

#include <cstdio>

std::vector<std::string> OutputRecorder::Logs() const
{
    std::vector<std::string> lines;
    for (const Event& e : events)
        if (e.kind == Kind::Log)
            lines.push_back(e.text);
    return lines;
}

std::vector<std::string> OutputRecorder::Statuses() const
{
    std::vector<std::string> statuses;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != Kind::Text)
            continue;
        // Stays "none" unless the event directly before is a colour; a repaint in between is
        // enough to lose it. Six hex digits and the terminator fit the 8 bytes.
        char colour[8] = "none";
        if (i > 0 && events[i - 1].kind == Kind::Colour)
            std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(events[i - 1].value));
        statuses.push_back(std::string(colour) + " " + events[i].text);
    }
    return statuses;
}

std::vector<int> OutputRecorder::ProgressValues() const
{
    std::vector<int> values;
    for (const Event& e : events)
        if (e.kind == Kind::Progress)
            values.push_back(static_cast<int>(e.value));
    return values;
}

int OutputRecorder::Count(Kind kind) const
{
    int n = 0;
    for (const Event& e : events)
        n += e.kind == kind;
    return n;
}
