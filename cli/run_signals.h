#pragma once
// The terminal's signals. A closed output pipe (SIGPIPE), a hang-up (SIGHUP) or output
// beyond the file-size limit (SIGXFSZ) never ends a transfer: a stick half written is
// worse than output lost. Ctrl+C (SIGINT) and SIGTERM
// ask the update run to stop at its next step, and break off a question; the program then
// cleans up (the virtual stick's folder included) and exits with 130.

#include <csignal>

void Install_RunSignals();
// The signal that asked to stop, or 0.
[[nodiscard]] int Stop_Signal();
