#pragma once
// The D2XX line settings expressed as termios flags. Each function changes only its own
// part of `settings` and returns false, leaving it untouched, for a value the tty layer
// cannot express.

#include <termios.h>

#include <cstdint>

// Raw bytes: no echo, no signals, no translation of CR, LF or anything else, no software
// or hardware flow control, reads that never wait in the kernel (the backend polls).
void Make_RawLine(termios& settings);

bool Apply_BaudRate(termios& settings, std::uint32_t baudRate);
// D2XX codes: word length 7 or 8; stop bits 0 (one) or 2 (two); parity 0 none, 1 odd,
// 2 even, 3 mark, 4 space.
bool Apply_DataCharacteristics(termios& settings, std::uint8_t wordLength,
                               std::uint8_t stopBits, std::uint8_t parity);
// D2XX codes: 0x0000 none, 0x0100 RTS/CTS, 0x0400 XON/XOFF with the given characters.
// DTR/DSR has no termios counterpart.
bool Apply_FlowControl(termios& settings, std::uint16_t flowControl, std::uint8_t xon,
                       std::uint8_t xoff);
