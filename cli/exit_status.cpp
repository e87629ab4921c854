#include "exit_status.h"

#include "frontend/front_end_options.h"

int Update_ExitStatus(const UpdateOutcome& outcome, bool stopped)
{
    if (stopped)
        return FrontEndExitStopped;
    if (outcome.flow == FlowResult::EndProgram || !outcome.done)
        return FrontEndExitFailed;
    // After "Datentransfer abgeschlossen", what the stick says when read again decides:
    // another stick outweighs other firmware, since then nothing is known of the one written.
    switch (outcome.after.result) {
    case StickReading::eOtherStick:
        return FrontEndExitOtherStick;
    case StickReading::eOtherFirmware:
        return FrontEndExitOtherFirmware;
    case StickReading::eNotAttempted:
    case StickReading::eNewFirmware:
    case StickReading::eNotRead:
    case StickReading::eNoLibrary:
        break;
    }
    return FrontEndExitDone;
}

int SessionFailure_ExitStatus(const FrontEndSession& session)
{
    return session.NeedsChoice() ? FrontEndExitUsage : FrontEndExitFailed;
}
