#include "bench/wire_count.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "serial/serial_port.h"

namespace varokey::bench {
namespace {

WireCount wire;

FT_STATUS countingWrite(FT_HANDLE handle, void* buffer, std::uint32_t toWrite,
                        std::uint32_t* written)
{
    const FT_STATUS status = ChosenPort_Calls().FT_Write(handle, buffer, toWrite, written);
    if (status == FT_OK && written) {
        wire.written += *written;
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        for (std::uint32_t i = 0; i < *written; ++i)
            wire.framesWritten += bytes[i] == 0x01;  // never stuffed: only the frame end
    }
    return status;
}

FT_STATUS countingRead(FT_HANDLE handle, void* buffer, std::uint32_t toRead,
                       std::uint32_t* returned)
{
    const FT_STATUS status = ChosenPort_Calls().FT_Read(handle, buffer, toRead, returned);
    if (status == FT_OK && returned)
        wire.read += *returned;
    return status;
}

// In front of whichever way the open takes: the two calls above, and the others passed on.
const D2xxTable counting{
    .FT_Open = [](int device, FT_HANDLE* handle) { return ChosenPort_Calls().FT_Open(device, handle); },
    .FT_Close = [](FT_HANDLE handle) { return ChosenPort_Calls().FT_Close(handle); },
    .FT_Read = countingRead,
    .FT_Write = countingWrite,
    .FT_ResetDevice = [](FT_HANDLE handle) { return ChosenPort_Calls().FT_ResetDevice(handle); },
    .FT_SetBaudRate = [](FT_HANDLE handle, std::uint32_t baud) {
        return ChosenPort_Calls().FT_SetBaudRate(handle, baud);
    },
    .FT_SetDataCharacteristics = [](FT_HANDLE handle, std::uint8_t bits, std::uint8_t stop,
                                    std::uint8_t parity) {
        return ChosenPort_Calls().FT_SetDataCharacteristics(handle, bits, stop, parity);
    },
    .FT_SetFlowControl = [](FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon,
                            std::uint8_t xoff) {
        return ChosenPort_Calls().FT_SetFlowControl(handle, flow, xon, xoff);
    },
    .FT_Purge = [](FT_HANDLE handle, std::uint32_t mask) {
        return ChosenPort_Calls().FT_Purge(handle, mask);
    },
    .FT_SetTimeouts = [](FT_HANDLE handle, std::uint32_t read, std::uint32_t write) {
        return ChosenPort_Calls().FT_SetTimeouts(handle, read, write);
    },
};

}  // namespace

void Start_WireCount()
{
    Set_FrontCalls(&counting);
    wire = {};
}

void Stop_WireCount()
{
    Set_FrontCalls(nullptr);
}

const WireCount& Counted_Wire()
{
    return wire;
}

TimedUpdate Time_Update(double (*cpuSeconds)())
{
    Start_WireCount();
    TimedUpdate timed;
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    timed.outcome = Run_Update();
    timed.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timed.cpu = cpuSeconds() - cpuBefore;
    Stop_WireCount();
    // Stopping leaves the count intact; the copy keeps it from the reset at the next start.
    timed.wire = Counted_Wire();
    return timed;
}

UpdateFigures Figures_Of(const TimedUpdate& timed)
{
    UpdateFigures figures;
    // For example, 11520 bytes in both directions take 1 s, plus the 1 s pause: a wall time of 2.5
    // s gives a lineRatio of 1.25.
    figures.bound = LineTimeBounds_Seconds(timed.wire.written, timed.wire.read);
    figures.lineRatio = timed.wall / figures.bound.line;
    figures.quietRatio = timed.wall / figures.bound.withQuiet;
    figures.cpuShare = timed.cpu / timed.wall;
    return figures;
}

void WorstFigures::Add(const UpdateFigures& figures)
{
    // Each maximum is kept separately, so the three may come from different runs.
    lineRatio = std::max(lineRatio, figures.lineRatio);
    quietRatio = std::max(quietRatio, figures.quietRatio);
    cpuShare = std::max(cpuShare, figures.cpuShare);
}

void Print_Update(int run, const TimedUpdate& timed, const UpdateFigures& figures)
{
    std::printf("update %d: wall %.3f s; line-time bound %.3f s, %.3f s with the %.0f s wait "
                "before the header (%llu packets, %llu bytes sent, %llu received); ratio %.3f "
                "to the line, %.3f with the wait; CPU %.3f s = %.1f%% of wall\n",
                run, timed.wall, figures.bound.line, figures.bound.withQuiet,
                QuietBeforeHeaderSeconds, timed.wire.framesWritten, timed.wire.written,
                timed.wire.read, figures.lineRatio, figures.quietRatio, timed.cpu,
                100 * figures.cpuShare);
}

void Print_UpdateFields(const TimedUpdate& timed, const UpdateFigures& figures)
{
    std::printf(" packets=%llu wall_s=%.3f line_bound_s=%.3f line_ratio=%.3f quiet_bound_s=%.3f "
                "quiet_ratio=%.3f cpu_percent=%.1f",
                timed.wire.framesWritten, timed.wall, figures.bound.line, figures.lineRatio,
                figures.bound.withQuiet, figures.quietRatio, 100 * figures.cpuShare);
}

void Print_Worst(const WorstFigures& worst)
{
    std::printf("worst: ratio %.3f to the line, %.3f with the wait before the header; CPU %.1f%% "
                "of wall\n",
                worst.lineRatio, worst.quietRatio, 100 * worst.cpuShare);
}

}  // namespace varokey::bench
