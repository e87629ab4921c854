#pragma once
// Explanations from the serial backend and the stick library go to standard error and into
// the main window's log. Those reported before the window exists (loading the stick
// library at start-up) are kept and put into the log once it is there. A desktop user
// sees neither, so they are also kept for the window's notice and for the note of the
// box that a failure brings up (the no-stick box names the library that failed to load).

#include <QString>
#include <QStringList>

void Install_DiagnosticLog();
// Puts the diagnostics reported before the main window existed into its log and its notice.
void Flush_EarlyDiagnostics();

// The diagnostics reported since start-up, or since the last update run began.
[[nodiscard]] QStringList Recent_Diagnostics();
void Forget_RecentDiagnostics();
// The recent diagnostics as a box's note, one paragraph each; empty when there are none.
[[nodiscard]] QString Diagnostics_Note();
