/*
 * Takes a name with a slash as a path; two names match when equal or leading to one existing file.
 */
#include "serial/port_names.h"

#include <filesystem>
#include <system_error>

#include "serial/serial_backend.h"

bool Port_IsPath(const std::string& port)
{
    return port.find('/') != std::string::npos;
}

bool Ports_Same(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}
