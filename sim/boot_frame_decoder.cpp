/*
 * Turns line bytes into packets and packets into framed bytes. The decoder keeps its state between
 * calls, so a frame may arrive in pieces: inFrame_ and escape_ decide what the next byte means. A
 * damaged frame is still delivered at its end byte, so that the caller can refuse it.
 */
#include "boot_frame_decoder.h"

namespace varokey::sim {

namespace {
constexpr std::uint8_t FrameStart = 0x00;
constexpr std::uint8_t FrameEnd = 0x01;
constexpr std::uint8_t FrameEsc = 0x02;
constexpr std::uint8_t EscOffset = 3;
}  // namespace

std::optional<ReceivedFrame> BootFrameDecoder::Feed(std::uint8_t byte)
{
    if (byte == FrameStart) {
        // A start inside a frame throws away what came before: the sender began again.
        inFrame_ = true;
        escape_ = false;
        frame_ = {};
        return std::nullopt;
    }
    if (!inFrame_)
        return std::nullopt;  // line noise between frames
    if (byte == FrameEnd) {
        // An escape cut off by the end byte has lost the data byte it announced.
        if (escape_)
            frame_.damaged = true;
        inFrame_ = false;
        escape_ = false;
        ReceivedFrame done = std::move(frame_);
        frame_ = {};
        return done;
    }
    if (escape_) {
        escape_ = false;
        // The pair 02 04 stores 01; the pair 02 09 stores nothing and marks the frame.
        if (byte >= FrameStart + EscOffset && byte <= FrameEsc + EscOffset)
            store(static_cast<std::uint8_t>(byte - EscOffset));
        else
            frame_.damaged = true;
        return std::nullopt;
    }
    if (byte == FrameEsc) {
        escape_ = true;
        return std::nullopt;
    }
    store(byte);
    return std::nullopt;
}

void BootFrameDecoder::Reset()
{
    inFrame_ = false;
    escape_ = false;
    frame_ = {};
}

void BootFrameDecoder::store(std::uint8_t byte)
{
    // Bounds the memory when no end byte comes: byte 268 is dropped and only the flag tells of it.
    if (frame_.packet.size() >= MaxPacket) {
        frame_.damaged = true;
        return;
    }
    frame_.packet.push_back(byte);
}

std::vector<std::uint8_t> StuffFrame(const std::vector<std::uint8_t>& packet)
{
    std::vector<std::uint8_t> wire;
    // Worst case: every byte needs an escape, plus start and end.
    wire.reserve(packet.size() * 2 + 2);
    wire.push_back(FrameStart);
    for (std::uint8_t byte : packet) {
        if (byte <= FrameEsc) {
            wire.push_back(FrameEsc);
            wire.push_back(static_cast<std::uint8_t>(byte + EscOffset));
        } else {
            wire.push_back(byte);
        }
    }
    wire.push_back(FrameEnd);
    return wire;
}

}  // namespace varokey::sim
