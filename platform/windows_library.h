#pragma once
// Loading a DLL the user supplies (the stick maker's KORVADLL.DLL, FTDI's FTD2XX.DLL) so
// that no DLL planted in the current directory or on PATH is ever loaded: a bare name is
// looked for only in the program's folder and in Windows's system folder, a path (with a
// slash or backslash) is the user's own choice, and what either needs is looked for only
// beside it and in the system folder.

#include <string>

struct HINSTANCE__;

struct LoadedLibrary {
    HINSTANCE__* module = nullptr;  // nullptr when the load failed
    std::string tried;              // what was looked for where, for the user
    std::string reason;             // why it failed: Windows's reason, or the wrong bitness
};

// Takes the current directory and PATH out of the search for every DLL the process loads
// later; once, at start-up (Load_UserLibrary does it as well).
void Restrict_DllSearch();

[[nodiscard]] LoadedLibrary Load_UserLibrary(const std::string& nameOrPath);

// Where Load_UserLibrary looks for `nameOrPath`, and the bitness of the file it would find
// first, from its PE header: what a program needs to know before it has the DLL loaded in
// another process (the stick library's helper of the DLL's bitness).
struct UserLibraryFile {
    std::string tried;  // as LoadedLibrary::tried
    std::string path;   // the file found first; empty when there is none
    int bits = 0;       // 32 or 64; 0 when there is no such file or it is no Windows DLL
};
[[nodiscard]] UserLibraryFile Find_UserLibrary(const std::string& nameOrPath);

// The function `name` of the module, or nullptr.
[[nodiscard]] void* Library_Function(HINSTANCE__* module, const char* name);

// The folder the program was started from, without a trailing backslash.
[[nodiscard]] std::string Program_Folder();

// "32-bit" or "64-bit": what this program is and so what DLLs it can load.
[[nodiscard]] const char* Program_Bitness();
