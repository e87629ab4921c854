#include "stick_host_bench_direct.h"

#include "platform/windows_library.h"

DirectQuery Load_DirectQuery(const std::string& library)
{
    const LoadedLibrary loaded = Load_UserLibrary(library);
    return loaded.module
               ? reinterpret_cast<DirectQuery>(Library_Function(loaded.module, "_getSerialNumber"))
               : nullptr;
}
