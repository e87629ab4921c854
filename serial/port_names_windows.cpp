/*
 * Answers both questions through the COM port listing's helpers; ports match by their display
 * names.
 */
#include "serial/port_names.h"

#include "serial/com_port_listing_windows.h"
#include "serial/serial_backend.h"

bool Port_IsPath(const std::string& port)
{
    return ComPort_IsName(port);
}

bool Ports_Same(const std::string& a, const std::string& b)
{
    return ComPort_DisplayName(a) == ComPort_DisplayName(b);
}
