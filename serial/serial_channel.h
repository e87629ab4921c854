#pragma once
// The byte pipe to the stick's boot loader through the FTDI converter: open and configure
// the chosen converter (serial_port.h; device 0 of a table without one), close it, read one
// byte without waiting, write one byte.

#include <cstdint>

// 0 = open and configured; -1 to -7 = the step that failed (open, reset, baud rate,
// data characteristics, flow control, time-outs, purge).
[[nodiscard]] std::int32_t Open_ComPort();
// Opens (and so locks) the converter without configuring it: the update holds the port before
// it switches the stick into download mode, so that no second program reaches a stick
// this one is about to write. The next Open_ComPort configures the held device instead of
// opening it again; Close_ComPort lets it go. 0 = held; -1 = the open failed (the backend
// has said why).
[[nodiscard]] std::int32_t Hold_ComPort();
// Harmless when the channel is not open.
void Close_ComPort();
// 0..255 = the byte received; -1 = no byte within the read time-out (or a failure).
[[nodiscard]] std::int32_t Read_ComByte();
// Up to ten attempts; a byte that cannot be written is dropped silently.
void Write_ComByte(std::uint8_t byte);
// Drops what the receive queue holds; for bytes that cannot belong to anything any more.
void Purge_ComInput();
