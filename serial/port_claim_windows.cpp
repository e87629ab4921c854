#include "serial/port_claim.h"

#include <windows.h>

#include "platform/windows_text.h"
#include "serial/com_port_listing_windows.h"
#include "serial/com_port_messages_windows.h"

// Windows's serial drivers let one program at a time open a COM port, but not every driver
// does (Wine's COM ports do not), and FTDI's library opens the converter without its COM
// port. So while a program has a port open, by either way, it holds a named mutex for it,
// and a program that finds the mutex there leaves the port alone. The mutex goes away with
// the last handle, also when a program ends without closing.
bool Claim_Port(const std::string& port, PortClaim* claim, std::string* why)
{
    *claim = nullptr;
    if (!ComPort_IsName(port))
        return true;
    const std::string name = ComPort_DisplayName(port);  // "COM5", in capitals
    const std::wstring mutexName = Wide_FromUtf8("Local\\VAROKeyUpdate-port-" + name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        if (why)
            *why = ComOpen_Message(name, ERROR_SHARING_VIOLATION);
        return false;
    }
    // Without a mutex (no resources left) the driver's own exclusion is all there is.
    *claim = mutex;
    return true;
}

void Release_PortClaim(PortClaim claim)
{
    if (claim)
        CloseHandle(static_cast<HANDLE>(claim));
}
