#pragma once
// Keeps a second VAROKeyUpdate off the port this one writes the stick through, whichever
// way the update takes to it, also where the system lets two programs open the same port
// (Wine's COM ports do; a second program would write into the stick between the first
// one's packets). One file per platform: port_claim_windows.cpp, a named mutex per COM port
// that goes away with the program; port_claim_posix.cpp, nothing, since the tty backend
// locks the device itself and libftdi claims the converter's USB interface.

#include <string>

// A claim on a port; nullptr when none was needed or none could be made.
using PortClaim = void*;

// Claims `port` ("COM5", "\\.\COM5") for this program. False when another program has
// claimed it: `why` then names the port and the usual fix. A name that is no COM port needs
// no claim.
[[nodiscard]] bool Claim_Port(const std::string& port, PortClaim* claim, std::string* why);
// Harmless for nullptr.
void Release_PortClaim(PortClaim claim);
