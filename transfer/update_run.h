#pragma once
// The update run: a step function over module-level state, driven by a loop that holds
// the calling thread until the transfer has ended.

#include <cstdint>

#include "answer_judge.h"
#include "run_failure.h"
#include "transfer_timer.h"

enum DownloadStates : std::int32_t {
    eStateInit = 0,
    eStateReceive = 1,
    eStateSend = 2,
    eStateAnswer = 3,
    eStateDataBlock = 4,
    eStateHeaderBlock = 5,
    eStateError = 6,
    eStateDone = 7,
};

enum BlockPhases : std::int8_t {
    ePhaseData = 0,
    ePhaseLastData = 1,
    ePhaseHeader = 2,
    ePhaseReboot = 3,
};

// The boot loader may take a moment to come up after the stick library switched the
// stick into download mode: the run waits this long before it opens the port.
inline constexpr std::uint32_t PauseBeforeRunMs = 1000;

extern std::int32_t DownloadState;  // eStateDone when the program starts
extern std::int8_t BlockPhase;
extern bool RebootSent;
extern std::int32_t TimeoutCount;
extern std::int32_t ImagePos;
extern std::int32_t ImageSize;
extern std::uint32_t BlockAddress;
extern std::int32_t BlockLength;
extern std::uint32_t BytesDone;
extern TimerRec TimeoutTimer;

// Holds the thread until the transfer has ended, and says how it ended.
[[nodiscard]] RunOutcome Run_Update();
void Set_DownloadState(std::int32_t state);
// 0 running, 1 done, -1 failed.
[[nodiscard]] std::int32_t Download_Step();
