#pragma once
// The stick library's helper program as a process of the program's own, one file per
// platform (stick_library_posix.cpp, stick_library_windows.cpp): which helper loads the
// library the user named, starting it with a pipe to it, the pipe's bytes, watching the
// process and how it ended. The binding (stick_library.cpp) speaks the helper's protocol
// over it and says what happened in the user's words.

#include <string>

namespace StickHostProcess {

// The library's name when none is given: "libkorva.so", "KORVADLL.DLL".
[[nodiscard]] const char* Default_LibraryName();
// What loads it, as a crash while loading is named: "dlopen", "LoadLibrary".
[[nodiscard]] const char* Loader_Name();

// The library named (or the default) and the helper program that can load it.
struct LibraryChoice {
    std::string name;       // as handed to the helper's loader
    std::string tried;      // what is looked for where, for the user
    std::string host;       // the helper program, a full path
    std::string noHost;     // why no helper of this program can load it; empty when one can
};
// `name` as given (never empty); `source` says where the name came from, for `tried`.
[[nodiscard]] LibraryChoice Choose_Library(const std::string& name, const std::string& source);
// The usual fix when the library cannot be loaded, and when the helper cannot be run.
[[nodiscard]] const char* HowToFix_Library();
[[nodiscard]] const char* HowToFix_Host();

// Starts `host` with a pipe to it; `why` says why it could not be started.
bool Start(const std::string& host, std::string* why);
[[nodiscard]] bool Running();
bool Send(const std::string& bytes);

enum class Received { Bytes, Nothing, Ended };
// Waits up to `sliceMs` for bytes from the helper, which are appended to `into`. Ended
// when its process has ended, after what it wrote before has been appended, or when it
// closed its end of the pipe. The process is watched itself: a process the library
// started that still holds the pipe makes no one wait. What the library prints on its
// standard output and error comes through a pipe of its own and is appended to `printed`
// as it comes (Nothing, when only that came), so that a library printing without pause
// is never held up and never reaches the program's own outputs unread.
[[nodiscard]] Received Receive(std::string& into, std::string& printed, int sliceMs);

struct Ending {
    bool known = false;    // false when there was no helper or it could not be waited for
    bool crashed = false;  // ended by a crash: a signal, an exception, abort()
    std::string crash;     // the crash in words: "signal 11, Segmentation fault"
    long exitStatus = 0;   // when it ended without a crash
};
// Ends the helper: at once (a hang, a stop, a protocol fault), or by closing its pipe and
// giving it a moment to unload the library. Says how it ended; a helper ended at once
// was ended by the program, and what it says then means nothing.
Ending End(bool now);

}  // namespace StickHostProcess
