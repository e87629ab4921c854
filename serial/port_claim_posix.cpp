#include "serial/port_claim.h"

// The tty backend's flock() and TIOCEXCL and the USB interface libftdi and FTDI's library
// claim keep a second program off the converter here.
bool Claim_Port(const std::string&, PortClaim* claim, std::string*)
{
    *claim = nullptr;
    return true;
}

void Release_PortClaim(PortClaim)
{
}
