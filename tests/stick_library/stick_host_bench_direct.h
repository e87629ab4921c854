#pragma once
// The library's getSerialNumber loaded into the benchmark's own process, for comparison;
// one file per platform.

#include <string>

#ifdef _WIN32
#define BENCH_LIBRARY_CALL __cdecl
#else
#define BENCH_LIBRARY_CALL
#endif

extern "C" {
using DirectQuery = int(BENCH_LIBRARY_CALL*)(char* info);
}

// nullptr when it cannot be loaded.
[[nodiscard]] DirectQuery Load_DirectQuery(const std::string& library);
