#pragma once
// How both windows, the Qt and the Win32 one, treat a call of the stick library that keeps
// them waiting outside an update run.

#include <chrono>

// A main window that is not on the screen yet when the call began (the query at start-up)
// is shown once the call has waited this long, so that there is something to close.
inline constexpr std::chrono::milliseconds ShowWindowAfterLibraryWait{1000};
