// FTDI's FTD2XX.DLL, which FTDI's driver installs into the system folder, through the
// program's safe loader: a bare name is looked for in the program's folder and the system
// folder only, never in the current directory; a DLL of the other bitness is named as such.

#include "serial/d2xx_library.h"

#include <windows.h>

#include "i18n/translate.h"
#include "platform/windows_library.h"
#include "platform/windows_text.h"
#include "serial/ftdi_messages.h"

const char D2xxLibrary_DefaultName[] = "FTD2XX.DLL";
const char D2xxLibrary_BackendHelp[] = N_("FTDI's FTD2XX.DLL (tried first by default)");

void* D2xxLibrary_Open(const std::string& name, std::string* reason)
{
    LoadedLibrary loaded = Load_UserLibrary(name);
    if (!loaded.module && reason)
        *reason = FtdiMessage(Tr("tried %1: %2"), {loaded.tried, loaded.reason});
    return loaded.module;
}

void* D2xxLibrary_Function(void* library, const char* name, std::string* reason)
{
    void* function = Library_Function(static_cast<HMODULE>(library), name);
    if (!function && reason)
        *reason = Windows_ErrorText(GetLastError());
    return function;
}

void D2xxLibrary_Close(void* library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}
