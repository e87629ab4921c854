#pragma once
// What every front end says after an update run, written once: the paragraphs under the
// status line (why it failed, what the system reported meanwhile, what the stick reports
// when read again), the words for a window that was asked to close during the update, and
// the notice while a packet goes again after a time-out.

#include <string>
#include <vector>

#include "update_flow.h"

// How the user reads the stick again in this front end, for the advice after a reading.
enum class ReadAgainBy { eInfoOption, eLogoClick };

// One sentence on what the stick reported when read again after the run; empty when it
// was not read again.
[[nodiscard]] std::string Describe_AfterReading(const AfterReading& reading, ReadAgainBy by);

// The paragraphs a window shows below its controls after a run: the reason of a failure,
// the `diagnostics` reported during the run that the reason does not already say (the
// backend's own words name the port and the system's reason), and the reading after it.
[[nodiscard]] std::vector<std::string> Outcome_Paragraphs(const UpdateOutcome& outcome,
                                                          const std::vector<std::string>& diagnostics,
                                                          ReadAgainBy by);

// The box a window shows when it was asked to close during the update: how the update
// ended (`status`, the status line's text), the outcome's paragraphs, and that the program
// ends with the box.
[[nodiscard]] std::string Closed_DuringUpdate_Text(const std::string& status,
                                                   const std::vector<std::string>& paragraphs);

// While the stick is read again after the run: what the window is waiting for.
[[nodiscard]] std::string Describe_Rereading();

// The notice while a run sends a packet again after a time-out: it stands from the
// time-out until the run goes on (the bar moves or the status changes) or ends.
class RetryNotice {
public:
    // The notice's text for MainWindowOutputs::NoteRetry; it now stands.
    [[nodiscard]] std::string Note(int packet, int timeouts, int allowed);
    // The run went on: true when a notice stood and is to be taken away now.
    [[nodiscard]] bool Ends_AtProgress(int shownPosition, int newPosition);
    [[nodiscard]] bool Ends_AtStatus();

private:
    bool standing_ = false;
};
