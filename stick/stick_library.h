#pragma once
// The stick maker's library. It runs in a process of its own, the helper program, which
// loads it and answers the two calls over a pipe: a library that hangs can be stopped
// (Ctrl+C, SIGTERM, closing the window) and one that crashes or throws fails its call
// instead of ending the program. One helper serves the whole session, as the library would
// stay loaded in the program: whatever the library keeps between a query and the switch
// stays with it. After a crash or a stop the next call starts a new helper and loads the
// library again.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

inline constexpr std::size_t StickInfoSize = 100;
// One zero-terminated text of 8-bit (code page 1252) characters with its fields at fixed
// offsets; all zero when the program starts, written only by getSerialNumber.
extern char StickInfo[StickInfoSize];

// Loads the library: `path` if given, else $VAROKEY_STICK_LIBRARY, else the default name
// ("libkorva.so" through the system's library search; "KORVADLL.DLL" in the program's
// folder and the system folder), never from the current directory. All symbols or none.
// On failure the calls below fail and `diagnostic` says what was tried and why.
bool Load_StickLibrary(const std::string& path, std::string* diagnostic);
// Ends the helper (and with it the library).
void Unload_StickLibrary();
bool StickLibrary_Loaded();

// 0 = a stick is attached and its text is in `info` (100 bytes); non-zero = no stick.
// The library writes into a large scratch area of the helper, of which `info` receives
// 100 bytes. A crash, an exception, a stop or a helper that cannot be started is reported
// as a diagnostic and answers non-zero with `info` as it was.
int getSerialNumber(char* info);
// 0 = the stick is in download mode; non-zero = the switch failed (also after a crash, an
// exception or a stop, reported as for getSerialNumber).
int initSwDownLoad();

// Why the last call failed without an answer of the library's own (a crash, an exception,
// a stop, no helper); empty when the library answered.
[[nodiscard]] const std::string& StickLibrary_LastFailure();

// Called every few milliseconds while a call waits for the library, on the caller's
// thread: the window paints meanwhile. nullptr: nothing is called.
void Set_StickLibraryWaiting(std::function<void()> whileWaiting);
// How long the call under way has waited for the library so far; 0 when none is.
[[nodiscard]] std::chrono::milliseconds StickLibrary_CallWaited();

// The helper program of this program's own bitness: on Linux
// <bindir>/../lib/varokey/varokey-stick-host beside the running program, on Windows
// varokey-stick-host32.exe or -host64.exe in the program's folder.
[[nodiscard]] std::string Find_StickHost();
