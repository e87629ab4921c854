#pragma once
// A run of the update against the virtual stick's own boot loader (which checks every
// block, assembles the image and verifies the header) behind the scripted line, with
// faults on chosen frames. The boot loader acknowledges the reboot whatever it holds, so
// only the tool's own bookkeeping decides the reported outcome.

#include <cstdint>
#include <map>
#include <string>

#include "scripted_boot_loader.h"

// What happens to one frame on its way to the boot loader or back.
enum class Fault {
    Silent,   // lost: never reaches the boot loader
    Late,     // taken, answered only after the time-out
    Double,   // taken, answered twice
    Nack,     // refused without being looked at
    Unknown,  // answered with a byte that is neither 6 nor 7, not taken
    Empty,    // answered with an empty frame, not taken
    Split,    // answered in pieces, a few milliseconds apart
    Padded,   // answered with two stray bytes after the frame end
    FlipBit,  // damaged on the way: the boot loader's CRC check refuses it
    Repeat,   // taken and answered; the answer comes once more, much later, between
              // whatever other frames are on the line then
    Fragment,      // taken; its answer comes 10 ms after the start of an acknowledgement
                   // whose frame end was lost (00 06)
    FragmentNack,  // refused without being looked at, the refusal 10 ms after such a
                   // cut-short acknowledgement
    SlowNack,      // refused without being looked at, the refusal only after slowNackMs
    Noise,         // taken and answered; a lone 0x00 comes on the line noiseAfterMs later
    Stray,         // taken and answered; an acknowledgement nobody asked for comes
                   // strayAfterMs later, past the time in which a repeat comes
    LongAck,       // answered with a packet of two bytes 06 06, not taken
    EscapedAck,    // answered with a packet 06 00 (the 00 escaped), not taken
    Pause,         // taken and answered; the program stops for pauseMs around the frame
                   // (at pauseAt), while the answers arrive and wait unread
};

inline constexpr Fault AllFaults[] = {
    Fault::Silent, Fault::Late,  Fault::Double,   Fault::Nack,         Fault::Unknown,
    Fault::Empty,  Fault::Split, Fault::Padded,   Fault::FlipBit,      Fault::Repeat,
    Fault::Fragment, Fault::FragmentNack, Fault::SlowNack, Fault::Noise, Fault::Stray,
    Fault::LongAck, Fault::EscapedAck, Fault::Pause};

const char* Name(Fault f);
// A time-out is what a frame costs whose answer never comes in time, and what a pause of
// the program may cost: an answer that may have come before its frame left is no answer.
bool CostsATimeout(Fault f);

struct FaultAt {
    Fault fault;
    std::uint32_t lateMs = 3500;    // Late: after the frame end
    std::uint32_t doubleGapMs = 2;  // Double: between the two answers
    std::uint32_t repeatAfterMs = 60;  // Repeat: from the answer to its repeat
    std::uint32_t slowNackMs = 400;     // SlowNack: after the frame end
    std::uint32_t noiseAfterMs = 1000;  // Noise: from the answer to the lone 0x00
    std::uint32_t strayAfterMs = 3050;  // Stray: from the answer to the stray one
    Pause pause{};                      // Pause: where and how long
};

namespace varokey::sim {
class BootLoaderEmulator;
}

// The boot loader holds the whole embedded image and took the header that verifies it.
bool TookVerifiedImage(const varokey::sim::BootLoaderEmulator& bootLoader);

// Frames are numbered from 1 in the order the boot loader receives them, resends included.
using Schedule = std::map<int, FaultAt>;

struct Outcome {
    bool reportedSuccess;
    bool tookVerifiedImage;    // holds the whole image and took the header that verifies it
    bool booted;               // ... and took the reboot after it
    int frames;                // frames the boot loader received
    int timeoutFaults;         // faults that cost a time-out, on frames that were sent
    // No rule can see this one without packet numbers: an acknowledgement that nobody
    // asked for came while a header frame was owed its answer, the reboot followed that
    // frame, and the frame's own answer never reached the run (lost, or slower than the
    // run's end).
    bool strayStoodInForTheHeader;
    // A refusal while the reboot was in flight may be the header's own; the header went
    // again after the boot loader had taken the reboot and restarted, so nothing answers.
    bool headerAgainAfterRestart;
    std::uint32_t took;        // the run on the fake clock, the pause before it included
};

Outcome RunWith(const Schedule& schedule);
std::string Describe(const Schedule& schedule);
