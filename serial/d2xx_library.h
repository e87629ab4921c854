#pragma once
// Loading FTDI's D2XX library at run time, the one part of the d2xx backend that differs
// between the platforms: libftd2xx.so with the dynamic loader on Linux
// (d2xx_library_posix.cpp), FTD2XX.DLL with the program's safe DLL loader on Windows
// (d2xx_library_windows.cpp).

#include <string>

// FTDI's functions use Windows's calling convention (the callee removes the arguments); it
// differs from the C convention only in 32-bit Windows programs, where a pointer declared
// with the wrong one corrupts the stack on every call. The stick maker's library keeps the C
// convention.
#ifdef _WIN32
#define D2XX_CALL __stdcall
#else
#define D2XX_CALL
#endif

// The library --d2xx-library names when it is not given: "libftd2xx.so", "FTD2XX.DLL".
extern const char D2xxLibrary_DefaultName[];
// The d2xx backend's line in --help, marked for the catalogue.
extern const char D2xxLibrary_BackendHelp[];

// The loaded library, or nullptr when it could not be loaded; then `reason` says where it
// was looked for and why it failed, in the system's words.
[[nodiscard]] void* D2xxLibrary_Open(const std::string& name, std::string* reason);
// The library's function `name`, or nullptr with the loader's reason.
[[nodiscard]] void* D2xxLibrary_Function(void* library, const char* name, std::string* reason);
void D2xxLibrary_Close(void* library);
