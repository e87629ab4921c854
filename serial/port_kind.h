#pragma once
// What the system shows a port the user named as, when that is not an FTDI converter's
// port: a serial card, a USB converter of another maker, a pseudo-terminal other than the
// virtual stick's. The update goes on (the user named the port), but the note says what
// the port is, before the go-ahead and in the run's log. One file per platform
// (port_kind_posix.cpp, port_kind_windows.cpp).

#include <string>

// The note on `port` in the user's words; empty for an FTDI converter's port, for the
// virtual stick's pseudo-terminal, for a USB serial number (only FTDI's own backends take
// one) and where the system does not tell.
[[nodiscard]] std::string Port_NotFtdiNote(const std::string& port);
