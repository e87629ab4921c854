#pragma once
// Why the last update run ended in "Fehler", told apart for the person in front of the
// tool. The status line keeps its one word "Fehler"; the front ends use this record to say
// what happened and what usually fixes it.

#include <cstdint>
#include <string>

enum class RunFailureKind {
    eNone,            // the run has not failed (or none has run yet)
    eOpenFailed,      // Open_ComPort returned `openStep` (-1 to -7)
    eNoAnswer,        // the run's time-out allowance was used up waiting for `packet`
    eTooManyRejects,  // the boot loader refused `packet` too often in a row
    eLineLost,        // the backend reported the line gone (hang-up, unplugged converter)
    eAnswerMismatch,  // answers could not be matched to their packets
    eStateOutOfRange, // DownloadState held a value outside the eight states
    eStopped,         // the user stopped the run (Ctrl+C, SIGTERM): the stick stays in its
                      // boot loader, and a new run mends it
    eTooSlow,         // the run reached MaxRunMs (answer_timing.h) without an end of its own
};

struct RunFailure {
    RunFailureKind kind = RunFailureKind::eNone;
    std::int32_t openStep = 0;  // eOpenFailed: the code Open_ComPort returned
    // 1-based number of the packet in flight: 1..121 the data blocks of the embedded image,
    // then the header block, then the reboot packet. 0 when no packet was in flight.
    std::int32_t packet = 0;
    std::int32_t timeouts = 0;  // time-outs counted in the run when it ended
    std::string detail;         // the backend's own words, where it gave any
    // eTooManyRejects: every answer in the row was neither 6 nor 7 (or empty): garbage on
    // the line rather than a boot loader that refuses.
    bool garbled = false;
    // The command to restart had gone out in this run before it failed: the stick may
    // have restarted, whatever packet was in flight at the end.
    bool rebootSent = false;
};

// What a run ended in, as Run_Update returns it.
struct RunOutcome {
    bool done = false;    // "Datentransfer abgeschlossen": the boot loader took the image
    RunFailure failure;   // why not, when not done
};

// Cleared when a run starts; filled when it ends in failure.
[[nodiscard]] const RunFailure& Last_RunFailure();
void Clear_RunFailure();
void Record_RunFailure(RunFailure failure);

// Asks a running update to stop at its next step; safe to call from a signal handler.
// The run then ends in "Fehler" with RunFailureKind::eStopped. Cleared when a run starts.
void Request_RunStop();
[[nodiscard]] bool Run_StopRequested();
// Run_Update clears a stop request when it starts.
void Clear_RunStop();
