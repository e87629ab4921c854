// What the stick library's helper process costs: starting it with the library loaded, and
// one call through it, against the same call made in this process. Prints figures.
//
//   stick_host_bench [LIBRARY]
//
// LIBRARY defaults to the test suite's full-form library on Linux; on Windows it is the
// stand-in KORVADLL.DLL, which without a virtual stick to ask answers "no stick" at once,
// so that the figures are the helper's own.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "stick/stick_library.h"
#include "stick_host_bench_direct.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

int main(int argc, char** argv)
{
    constexpr int Loads = 50;
    constexpr int Calls = 2000;
#ifdef FAKE_STICK_FULL_PATH
    const std::string library = argc > 1 ? argv[1] : FAKE_STICK_FULL_PATH;
#else
    if (argc < 2) {
        std::fprintf(stderr, "usage: stick_host_bench LIBRARY\n");
        return 2;
    }
    const std::string library = argv[1];
#endif

    auto start = Clock::now();
    for (int i = 0; i < Loads; ++i) {
        std::string diagnostic;
        if (!Load_StickLibrary(library, &diagnostic)) {
            std::fprintf(stderr, "the library could not be loaded: %s\n", diagnostic.c_str());
            return 1;
        }
    }
    const double load = microseconds(Clock::now() - start) / Loads;

    start = Clock::now();
    for (int i = 0; i < Calls; ++i)
        getSerialNumber(StickInfo);
    const double query = microseconds(Clock::now() - start) / Calls;
    start = Clock::now();
    for (int i = 0; i < Calls; ++i)
        initSwDownLoad();
    const double sw = microseconds(Clock::now() - start) / Calls;
    Unload_StickLibrary();

    const DirectQuery direct = Load_DirectQuery(library);
    if (!direct) {
        std::fprintf(stderr, "the library could not be loaded into this process\n");
        return 1;
    }
    char record[100];
    start = Clock::now();
    for (int i = 0; i < Calls; ++i)
        direct(record);
    const double inProcess = microseconds(Clock::now() - start) / Calls;

    std::printf("start the helper and load the library: %9.3f us (mean of %d)\n", load, Loads);
    std::printf("getSerialNumber through the helper:    %9.3f us (mean of %d)\n", query, Calls);
    std::printf("initSwDownLoad through the helper:     %9.3f us (mean of %d)\n", sw, Calls);
    std::printf("getSerialNumber in this process:       %9.3f us (mean of %d)\n", inProcess, Calls);
    return 0;
}
