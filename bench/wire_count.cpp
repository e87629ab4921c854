#include "bench/wire_count.h"

#include <chrono>
#include <cstdint>

namespace varokey::bench {
namespace {

WireCount wire;
D2xxTable backend;   // the chosen backend's table
D2xxTable counting;  // the same with the two calls below

FT_STATUS countingWrite(FT_HANDLE handle, void* buffer, std::uint32_t toWrite,
                        std::uint32_t* written)
{
    const FT_STATUS status = backend.FT_Write(handle, buffer, toWrite, written);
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
    const FT_STATUS status = backend.FT_Read(handle, buffer, toRead, returned);
    if (status == FT_OK && returned)
        wire.read += *returned;
    return status;
}

}  // namespace

void Start_WireCount()
{
    backend = Active_D2xxTable();
    counting = backend;
    counting.FT_Write = countingWrite;
    counting.FT_Read = countingRead;
    Set_D2xxTable(&counting);
    wire = {};
}

void Stop_WireCount()
{
    Set_D2xxTable(nullptr);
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
    timed.wire = Counted_Wire();
    return timed;
}

}  // namespace varokey::bench
