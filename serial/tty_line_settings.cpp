/*
 * Translates D2XX line settings into termios flags. The functions change only the structure they
 * are given, so the caller still has to apply it to the port. Make_RawLine lays the base of 8 data
 * bits, no parity and one stop bit; the Apply functions build on it and have to come after it, or
 * it would undo their framing and flow control.
 */
#include "serial/tty_line_settings.h"

#include <array>
#include <utility>

namespace {

constexpr std::uint8_t StopBits1 = 0;
constexpr std::uint8_t StopBits2 = 2;
constexpr std::uint8_t ParityNone = 0;
constexpr std::uint8_t ParityOdd = 1;
constexpr std::uint8_t ParityEven = 2;
constexpr std::uint8_t ParityMark = 3;
constexpr std::uint8_t ParitySpace = 4;

constexpr std::uint16_t FlowNone = 0x0000;
constexpr std::uint16_t FlowRtsCts = 0x0100;
constexpr std::uint16_t FlowXonXoff = 0x0400;

// A rate that is not listed, such as 250000, is refused rather than rounded to a neighbour.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 20> Speeds{{
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
}};

}  // namespace

void Make_RawLine(termios& settings)
{
    cfmakeraw(&settings);
    // cfmakeraw leaves software flow control on the input side and the modem lines alone.
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | CSTOPB | CMSPAR);
    // CLOCAL ignores the modem lines, so a missing carrier is no hang-up; without CREAD nothing
    // would be received.
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    // With both at 0 a read returns at once with what is there, possibly nothing.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

bool Apply_BaudRate(termios& settings, std::uint32_t baudRate)
{
    for (const auto& [rate, speed] : Speeds) {
        if (rate == baudRate) {
            cfsetispeed(&settings, speed);
            cfsetospeed(&settings, speed);
            return true;
        }
    }
    return false;
}

bool Apply_DataCharacteristics(termios& settings, std::uint8_t wordLength, std::uint8_t stopBits,
                               std::uint8_t parity)
{
    // The flags are gathered in locals until all three codes are checked, so a refusal leaves
    // `settings` as it was.
    tcflag_t size = 0;
    switch (wordLength) {
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
    }
    if (stopBits != StopBits1 && stopBits != StopBits2)
        return false;
    tcflag_t parityFlags = 0;
    switch (parity) {
    case ParityNone: break;
    case ParityOdd: parityFlags = PARENB | PARODD; break;
    case ParityEven: parityFlags = PARENB; break;
    // With CMSPAR the parity bit is constant, and PARODD makes it 1 (mark) instead of 0 (space).
    case ParityMark: parityFlags = PARENB | CMSPAR | PARODD; break;
    case ParitySpace: parityFlags = PARENB | CMSPAR; break;
    default: return false;
    }
    // The old bits go first, since OR alone would mix them with the new. Codes 7, 2, 1 then give
    // CS7, CSTOPB and PARENB with PARODD.
    settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    settings.c_cflag |= size | parityFlags | (stopBits == StopBits2 ? CSTOPB : 0);
    return true;
}

bool Apply_FlowControl(termios& settings, std::uint16_t flowControl, std::uint8_t xon,
                       std::uint8_t xoff)
{
    switch (flowControl) {
    case FlowNone:
        settings.c_cflag &= ~CRTSCTS;
        settings.c_iflag &= ~(IXON | IXOFF | IXANY);
        return true;
    case FlowRtsCts:
        settings.c_cflag |= CRTSCTS;
        settings.c_iflag &= ~(IXON | IXOFF | IXANY);
        return true;
    case FlowXonXoff:
        settings.c_cflag &= ~CRTSCTS;
        settings.c_iflag |= IXON | IXOFF;
        // The two characters are used only in this mode; the others ignore `xon` and `xoff`.
        settings.c_cc[VSTART] = static_cast<cc_t>(xon);
        settings.c_cc[VSTOP] = static_cast<cc_t>(xoff);
        return true;
    default:
        return false;
    }
}
