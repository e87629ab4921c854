// What the stick library's helper process costs: starting it with the library loaded, and
// one call through it, against the same call made in this process. Prints figures.

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "stick/stick_library.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

int main()
{
    constexpr int Loads = 50;
    constexpr int Calls = 2000;

    auto start = Clock::now();
    for (int i = 0; i < Loads; ++i) {
        if (!Load_StickLibrary(FAKE_STICK_FULL_PATH, nullptr)) {
            std::fprintf(stderr, "the library could not be loaded\n");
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

    void* handle = dlopen(FAKE_STICK_FULL_PATH, RTLD_NOW | RTLD_LOCAL);
    auto direct = reinterpret_cast<int (*)(char*)>(dlsym(handle, "getSerialNumber"));
    char record[100];
    start = Clock::now();
    for (int i = 0; i < Calls; ++i)
        direct(record);
    const double inProcess = microseconds(Clock::now() - start) / Calls;

    std::printf("start the helper and load the library: %8.3f us (mean of %d)\n", load, Loads);
    std::printf("getSerialNumber through the helper:    %8.3f us (mean of %d)\n", query, Calls);
    std::printf("initSwDownLoad through the helper:     %8.3f us (mean of %d)\n", sw, Calls);
    std::printf("getSerialNumber in this process:       %8.3f us (mean of %d)\n", inProcess, Calls);
    return 0;
}
