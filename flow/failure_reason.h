#pragma once
// One sentence for the person in front of the tool after a run ended in "Fehler": what
// happened, in the user's language, and what usually fixes it. Both front ends show it
// (the terminal on standard error, the window beside the status line).

#include <string>

#include "transfer/run_failure.h"

// What a failure means for the user, finer than the run's record: a stick that never
// answered is a different case (download mode, wrong port) from one that stopped answering
// after it had accepted packets (unplugged, power, cable).
enum class FailureCase {
    eNone,
    eOpenFailed,
    eNeverAnswered,       // no packet was accepted, then the time-outs ran out
    eStoppedAnswering,    // packets were accepted, then the time-outs ran out
    eRebootUnanswered,    // the image and its header were accepted; the reboot went unanswered
    eBlockRefused,        // the boot loader refused a data block again and again
    eHeaderRefused,       // ... the header block (its check of the whole image failed)
    eRebootRefused,       // ... the reboot command
    eGarbledAnswers,      // the answers to a packet were garbage again and again
    eLineLost,
    eAnswerMismatch,
    eStateOutOfRange,
    eStoppedBeforeWriting,  // stopped before the first packet went out
    eStopped,               // stopped while the image was being written
    eStoppedAfterReboot,    // stopped after the reboot command went out
    eTookTooLong,           // the run reached its longest time without an end of its own
};

[[nodiscard]] FailureCase Classify_RunFailure(const RunFailure& failure);
// The case's name for scripts ("never_answered", ...), stable across languages.
[[nodiscard]] const char* FailureCase_Name(FailureCase failureCase);
// Whether the boot loader holds the whole, verified image (its header was accepted), so
// that the stick may start the new firmware although the run ended in "Fehler": the front
// ends then read the stick again and say what it reports.
[[nodiscard]] bool Failure_ImageComplete(const RunFailure& failure);

// Empty when `failure` holds no failure.
[[nodiscard]] std::string Describe_RunFailure(const RunFailure& failure);

// Why the stick library could not switch the stick into download mode, for below the
// "nicht initialisierbar" box: `code` is what initSwDownLoad returned.
[[nodiscard]] std::string Describe_DownloadModeFailure(int code, bool libraryLoaded);

// The notice while a run retries after a time-out (see MainWindowOutputs::NoteRetry).
[[nodiscard]] std::string Describe_Retry(int packet, int timeouts, int allowed);
