// FTDI's libftd2xx.so through the dynamic loader, by the name the user gives or found on
// the system's library path.

#include "serial/d2xx_library.h"

#include <dlfcn.h>

#include "i18n/translate.h"

const char D2xxLibrary_DefaultName[] = "libftd2xx.so";
const char D2xxLibrary_BackendHelp[] = N_("FTDI's libftd2xx.so (see --d2xx-library)");

namespace {

std::string loaderError()
{
    const char* reason = dlerror();
    return reason ? reason : Tr("no reason given by the loader");
}

}  // namespace

void* D2xxLibrary_Open(const std::string& name, std::string* reason)
{
    dlerror();
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && reason)
        *reason = loaderError();
    return library;
}

void* D2xxLibrary_Function(void* library, const char* name, std::string* reason)
{
    dlerror();
    void* function = dlsym(library, name);
    if (!function && reason)
        *reason = loaderError();
    return function;
}

void D2xxLibrary_Close(void* library)
{
    dlclose(library);
}
