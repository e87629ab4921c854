#pragma once
// An FTDI converter holds back a short answer for its latency timer (16 ms by default)
// before passing it to the PC; with one answer per packet that adds seconds to an update.
// The kernel's FTDI driver sets the timer to 1 ms when the port asks for low latency, and
// a user may ask for it on a port it has open.

// What to put back on close.
struct TtyLowLatency {
    bool changed = false;  // true only when this program switched low latency on
};

// Asks the kernel for low latency on the open tty `fd`. A port that does not know the
// request (a pseudo-terminal) or refuses it is left as it is, without a word: the update
// works either way, only slower.
TtyLowLatency Request_LowLatency(int fd);

// Switches low latency off again if Request_LowLatency switched it on.
void Restore_LowLatency(int fd, const TtyLowLatency& saved);
