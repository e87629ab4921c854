#include "stick_host_bench_direct.h"

#include <dlfcn.h>

DirectQuery Load_DirectQuery(const std::string& library)
{
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<DirectQuery>(dlsym(handle, "getSerialNumber")) : nullptr;
}
