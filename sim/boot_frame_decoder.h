#pragma once
// The boot loader's side of the byte-stuffed frame: 00 starts a frame, 01 ends it, and
// 02 followed by 03, 04 or 05 stands for a data byte 00, 01 or 02. The boot loader is
// stricter than the updater's answer decoder: an escape before anything else, or a packet
// longer than the largest one the updater sends, marks the frame as damaged, and the boot
// loader answers such a frame with 7.

#include <cstdint>
#include <optional>
#include <vector>

namespace varokey::sim {

struct ReceivedFrame {
    std::vector<std::uint8_t> packet;  // the unstuffed bytes between start and end
    bool damaged = false;              // bad escape or too long; packet is then incomplete
};

class BootFrameDecoder {
public:
    // The header block: 11 bytes around 256 payload bytes.
    static constexpr std::size_t MaxPacket = 267;

    // Takes one byte from the line; returns the frame when the byte ended one.
    [[nodiscard]] std::optional<ReceivedFrame> Feed(std::uint8_t byte);
    void Reset();

private:
    void store(std::uint8_t byte);

    bool inFrame_ = false;
    bool escape_ = false;
    ReceivedFrame frame_;
};

// Stuffs a packet into one frame the way the updater does.
[[nodiscard]] std::vector<std::uint8_t> StuffFrame(const std::vector<std::uint8_t>& packet);

}  // namespace varokey::sim
