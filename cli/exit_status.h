#pragma once
// The terminal program's exit status, as the README's table gives it: scripts act on it,
// so no outcome that needs a look ends with 0.

#include "flow/update_flow.h"
#include "frontend/front_end_session.h"

// After an update click. `stopped`: Ctrl+C or SIGTERM ended the program.
[[nodiscard]] int Update_ExitStatus(const UpdateOutcome& outcome, bool stopped);

// When the session could not be opened: a choice the user must make (several
// converters, no --port) is a usage error; anything else a failure.
[[nodiscard]] int SessionFailure_ExitStatus(const FrontEndSession& session);
