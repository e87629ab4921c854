#pragma once
// Whether the line to the converter is still there. A backend that finds it gone (a
// hang-up, an unplugged converter, an I/O error it cannot recover from) records why here
// and fails the call with FT_IO_ERROR; the update run then ends at once instead of waiting
// out its time-outs.

#include <string>

// Records the first reason since the channel was opened; later ones are dropped.
void Report_LineLost(const std::string& reason);
[[nodiscard]] bool Line_Lost();
[[nodiscard]] const std::string& Line_LostReason();
// The channel clears it when it opens.
void Clear_LineLost();
