#pragma once
// Explanations from the serial backend and the stick library go to standard error and into
// the main window's log. Those reported before the window exists (loading the stick
// library at start-up) are kept and put into the log once it is there.

void Install_DiagnosticLog();
void Flush_EarlyDiagnostics();
