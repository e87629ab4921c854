#pragma once
// The serial side of the virtual stick without the line itself: bytes from the updater go
// in, and out comes what the stick sends back, when, and whether the line closes. It puts
// the fault plan and the converter's timing between the line and the boot loader.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "boot_frame_decoder.h"
#include "boot_loader_emulator.h"
#include "fault_plan.h"

namespace varokey::sim {

struct LinkTiming {
    std::chrono::milliseconds latency{0};     // the converter's answer latency
    std::chrono::milliseconds flashWrite{0};  // flash write time of one data block
    std::chrono::milliseconds splitPause{25}; // pause inside a split answer
    std::chrono::milliseconds lateDelay{3500}; // answer delay of a --late packet
    std::chrono::milliseconds doubleGap{2};    // from an answer to its repeat (--double)
    std::chrono::milliseconds fragmentPause{10};  // from a cut-short acknowledgement to the answer
    std::chrono::milliseconds noiseDelay{1000};   // from an answer to the noise after it
    std::chrono::milliseconds floodLength{20'000};  // how long --flood sends
    // Each answer waits a further random 0 to this long: a boot loader whose answer time
    // varies, so that answers meet the updater's reads at every moment.
    std::chrono::milliseconds latencySpread{0};
    std::uint32_t spreadSeed = 1;
};

struct AnswerPiece {
    std::vector<std::uint8_t> bytes;
    std::chrono::milliseconds delay{0};  // after the frame end, or after the previous piece
};

struct LinkReaction {
    std::uint32_t packet = 0;          // number of the packet reacted to, from 1
    std::vector<AnswerPiece> pieces;   // empty: the packet stays unanswered
    // Bytes that follow the answer, each delay counted from the last piece: the answer once
    // more (a converter replaying a buffer, a boot loader repeating itself), or noise. They
    // hold back no later answer and go out between frames.
    std::vector<AnswerPiece> afterwards;
    bool closeLine = false;            // close the line once the pieces are out
    bool rebooted = false;             // the boot loader took the reboot command
    std::string note;                  // for the log: faults applied, reason of a 7
};

struct LinkCounters {
    std::uint32_t packets = 0;   // every frame received, resends included
    std::uint32_t resends = 0;   // packets identical to the one before
    std::uint32_t rejected = 0;  // packets answered 7
};

class StickLink {
public:
    // Bytes that --pad sends after the answer's frame end. Neither is a frame start, so
    // the updater has to skip them before its next answer.
    static constexpr std::uint8_t PadBytes[] = {0x07, 0x55};
    static constexpr std::uint8_t GarbledAnswer = 0x3F;

    StickLink(BootLoaderEmulator& emulator, FaultPlan plan, LinkTiming timing);

    // Takes one byte as it comes off the line; returns a reaction when it ended a frame.
    [[nodiscard]] std::optional<LinkReaction> Feed(std::uint8_t byte);

    [[nodiscard]] const LinkCounters& Counters() const { return counters_; }

private:
    LinkReaction react(ReceivedFrame frame);

    BootLoaderEmulator& emulator_;
    FaultPlan plan_;
    LinkTiming timing_;
    BootFrameDecoder decoder_;
    LinkCounters counters_;
    std::vector<std::uint8_t> previous_;
    std::minstd_rand spread_;
};

}  // namespace varokey::sim
