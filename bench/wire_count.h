#pragma once
// What the benchmarks measure a run by: the bytes that went through the D2XX table, counted
// by wrapping the chosen backend's table, and the run's outcome without any display.

#include <string>

#include "bench/line_time_bound.h"
#include "report/main_window_outputs.h"
#include "serial/d2xx_table.h"
#include "transfer/update_run.h"

namespace varokey::bench {

struct WireCount {
    unsigned long long written = 0;
    unsigned long long read = 0;
    unsigned long long framesWritten = 0;  // frame ends (0x01) sent: one per packet
};

// Puts counting calls in front of the chosen converter's ways (serial/serial_port.h), so
// that writes and reads are counted; the counts start at zero. Stop_WireCount takes them
// away again.
void Start_WireCount();
void Stop_WireCount();
[[nodiscard]] const WireCount& Counted_Wire();

// One full update through the chosen backend, with its wall time, the CPU time the process
// spent meanwhile (by the system's own clock, which `cpuSeconds` reads) and its wire count.
struct TimedUpdate {
    RunOutcome outcome;
    double wall = 0;
    double cpu = 0;
    WireCount wire;
};
[[nodiscard]] TimedUpdate Time_Update(double (*cpuSeconds)());

// The figures of one timed update against both line-time bounds, and the worst of a series.
struct UpdateFigures {
    LineTimeBounds bound;
    double lineRatio = 0;   // wall time / the line's bound
    double quietRatio = 0;  // wall time / the bound with the wait before the header
    double cpuShare = 0;    // CPU time / wall time
};
[[nodiscard]] UpdateFigures Figures_Of(const TimedUpdate& timed);
struct WorstFigures {
    double lineRatio = 0;
    double quietRatio = 0;
    double cpuShare = 0;
    void Add(const UpdateFigures& figures);
};
// "update N: wall ..., bounds ..., ratios ..., CPU ...", one line.
void Print_Update(int run, const TimedUpdate& timed, const UpdateFigures& figures);
// The same figures as key=value pairs, each with a space before it, for scripts.
void Print_UpdateFields(const TimedUpdate& timed, const UpdateFigures& figures);
void Print_Worst(const WorstFigures& worst);

// Keeps the outcome; the benchmarks print their own figures instead.
class OutcomeOnly final : public MainWindowOutputs {
public:
    void SetStatusColour(StatusColour) override {}
    void SetStatusText(const char* text) override { status = text ? text : ""; }
    void RepaintStatus() override {}
    void SetProgress(int) override {}
    void RepaintProgress() override {}
    void RepaintMainWindow() override {}
    void AppendLogLine(const char*) override {}
    std::string status;
};

}  // namespace varokey::bench
