#pragma once
// The stick maker's library, loaded at run time: it reads the stick's identity into
// StickInfo and switches the stick into software-download mode.

#include <cstddef>
#include <string>

inline constexpr std::size_t StickInfoSize = 100;
// One zero-terminated text of 8-bit (code page 1252) characters with its fields at fixed
// offsets; all zero when the program starts, written only by getSerialNumber.
extern char StickInfo[StickInfoSize];

// Loads the library: `path` if given, else $VAROKEY_STICK_LIBRARY, else "libkorva.so"
// through the system's library search (never the current directory). All symbols or
// none. On failure the calls below fail and `diagnostic` says what was tried and why.
bool Load_StickLibrary(const std::string& path, std::string* diagnostic);
void Unload_StickLibrary();
bool StickLibrary_Loaded();

// 0 = a stick is attached and its text is in `info` (100 bytes); non-zero = no stick.
// The library writes into a large scratch area, of which `info` receives 100 bytes.
int getSerialNumber(char* info);
// 0 = the stick is in download mode; non-zero = the switch failed.
int initSwDownLoad();
