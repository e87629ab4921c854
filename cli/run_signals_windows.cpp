#include "run_signals.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "transfer/run_failure.h"

// Ctrl+C, Ctrl+Break and closing the console window end a run as SIGINT does on Linux:
// the update run stops at its next step and ends through its failure state, and the
// program exits with 130. Windows ends the process once the handler returns from a close
// event (after five seconds at most), so the handler waits for the program's own end
// until then.

namespace {

std::atomic<int> stopSignal{0};
HANDLE programEnded = nullptr;

void markEnded()
{
    if (programEnded)
        SetEvent(programEnded);
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        stopSignal = SIGINT;
        Request_RunStop();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        stopSignal = SIGINT;
        Request_RunStop();
        // The run's next step comes within milliseconds; the channel's close follows.
        WaitForSingleObject(programEnded, 4500);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void Install_RunSignals()
{
    programEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atexit(markEnded);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int Stop_Signal()
{
    return stopSignal;
}
