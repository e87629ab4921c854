#pragma once
// One sentence for the person in front of the tool after a run ended in "Fehler": what
// happened, in the user's language, and what usually fixes it. Both front ends show it
// (the terminal on standard error, the window beside the status line).

#include <string>

#include "transfer/run_failure.h"

// Empty when `failure` holds no failure.
[[nodiscard]] std::string Describe_RunFailure(const RunFailure& failure);
