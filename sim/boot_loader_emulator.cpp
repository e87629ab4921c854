#include "boot_loader_emulator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "boot_crc32.h"

namespace varokey::sim {

namespace {

constexpr std::size_t BlockHead = 7;   // command, length, address
constexpr std::size_t BlockCrc = 4;
constexpr std::size_t BlockDataMax = 256;

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8)
           | std::uint32_t{p[3]};
}

PacketOutcome answer(std::uint8_t byte, std::string reason = {})
{
    PacketOutcome outcome;
    outcome.answer = byte;
    outcome.reason = std::move(reason);
    return outcome;
}

std::string hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

// Both vectors get their final size here, 0x8000 entries for the addresses ImageBase to
// ImageLimit; writeBlock copies into them without growing them.
BootLoaderEmulator::BootLoaderEmulator(std::string firmware)
    : firmware_(std::move(firmware)),
      image_(ImageLimit - ImageBase, 0xFF),
      written_(ImageLimit - ImageBase, false)
{
}

void BootLoaderEmulator::EnterDownloadMode()
{
    // A repeated call within a session keeps the blocks received so far.
    if (downloadMode_)
        return;
    downloadMode_ = true;
    booted_ = false;
    headerReceived_ = false;
    headerVerified_ = false;
    headerSize_ = 0;
    headerCrc_ = 0;
    std::fill(image_.begin(), image_.end(), std::uint8_t{0xFF});
    std::fill(written_.begin(), written_.end(), false);
    // Receive feeds the decoder in application mode too, so half a frame may be left over; its
    // bytes must not run into the new session.
    decoder_.Reset();
}

namespace {

// The state's layout: the mark, the mode ('B' boot loader, 'A' application), the
// firmware text (8 characters), then one byte per flash byte for whether it was written
// and the flash bytes themselves.
constexpr std::string_view StateMark = "varokey-stick-state 1\n";
constexpr std::size_t FirmwareTextLength = 8;

}  // namespace

std::string BootLoaderEmulator::State() const
{
    std::string state(StateMark);
    state += downloadMode_ ? 'B' : 'A';
    state += firmware_.substr(0, FirmwareTextLength);
    state.resize(StateMark.size() + 1 + FirmwareTextLength, ' ');
    for (const bool written : written_)
        state += written ? '\1' : '\0';
    state.append(image_.begin(), image_.end());
    return state;
}

bool BootLoaderEmulator::FromState(std::string_view state)
{
    const std::size_t head = StateMark.size() + 1 + FirmwareTextLength;
    if (state.size() != head + written_.size() + image_.size() || !state.starts_with(StateMark) ||
        (state[StateMark.size()] != 'A' && state[StateMark.size()] != 'B'))
        return false;
    downloadMode_ = state[StateMark.size()] == 'B';
    cameUpInBootLoader_ = downloadMode_;
    firmware_ = std::string(state.substr(StateMark.size() + 1, FirmwareTextLength));
    for (std::size_t i = 0; i < written_.size(); ++i)
        written_[i] = state[head + i] != '\0';
    std::copy(state.begin() + static_cast<std::ptrdiff_t>(head + written_.size()), state.end(),
              image_.begin());
    booted_ = false;
    headerReceived_ = false;
    headerVerified_ = false;
    headerSize_ = 0;
    headerCrc_ = 0;
    decoder_.Reset();
    return true;
}

PacketOutcome BootLoaderEmulator::HandleFrame(const ReceivedFrame& frame)
{
    if (!downloadMode_)
        return {};
    // Checked before the packet is looked at, because a damaged one may lack bytes.
    if (frame.damaged)
        return answer(Nack, "damaged frame (bad escape or too long)");
    return HandlePacket(frame.packet);
}

PacketOutcome BootLoaderEmulator::HandlePacket(const std::vector<std::uint8_t>& packet)
{
    if (!downloadMode_)
        return {};
    if (packet.empty())
        return answer(Nack, "empty packet");
    switch (packet[0]) {
    case WriteBlock:
        return writeBlock(packet);
    case SystemReboot:
        if (packet.size() != 1)
            return answer(Nack, "reboot packet of " + std::to_string(packet.size()) + " bytes");
        return reboot();
    default:
        return answer(Nack, "unknown command " + std::to_string(packet[0]));
    }
}

std::vector<std::uint8_t> BootLoaderEmulator::Receive(std::span<const std::uint8_t> wire)
{
    std::vector<std::uint8_t> answers;
    for (std::uint8_t byte : wire) {
        auto frame = decoder_.Feed(byte);
        if (!frame)
            continue;
        const PacketOutcome outcome = HandleFrame(*frame);
        if (outcome.answer) {
            // 6 and 7 need no escape, so an answer is three bytes on the wire, such as 00 06 01.
            const auto stuffed = StuffFrame({*outcome.answer});
            answers.insert(answers.end(), stuffed.begin(), stuffed.end());
        }
    }
    return answers;
}

// A block is command (1 byte), length (2), address (4), n data bytes and CRC (4), numbers high
// byte first. The sizes are checked before anything is read at a place that depends on n, and the
// image stays untouched until every check has passed.
PacketOutcome BootLoaderEmulator::writeBlock(const std::vector<std::uint8_t>& packet)
{
    // The shortest block carries one data byte: 7 + 1 + 4 = 12 bytes.
    if (packet.size() < BlockHead + 1 + BlockCrc)
        return answer(Nack, "block of " + std::to_string(packet.size()) + " bytes is too short");
    const std::size_t n = (std::size_t{packet[1]} << 8) | packet[2];
    if (n == 0 || n > BlockDataMax)
        return answer(Nack, "block length " + std::to_string(n) + " out of 1..256");
    if (packet.size() != BlockHead + n + BlockCrc)
        return answer(Nack, "block length " + std::to_string(n) + " but " +
                                std::to_string(packet.size()) + " packet bytes");
    const std::uint32_t sent = bigEndian32(&packet[BlockHead + n]);
    // The CRC covers command, length and address as well as the data, so a block with a garbled
    // address is refused too.
    const std::uint32_t computed = BootCrc32({packet.data(), BlockHead + n});
    if (sent != computed)
        return answer(Nack, "block CRC " + hex32(sent) + ", computed " + hex32(computed));

    const std::uint32_t address = bigEndian32(&packet[3]);
    const std::uint8_t* data = &packet[BlockHead];
    // The header's 256 bytes end just below ImageBase, so the range check further down would
    // refuse them; they are picked out first and never enter image_.
    if (address == HeaderAddress) {
        if (n != HeaderPayload)
            return answer(Nack, "header block with " + std::to_string(n) + " bytes");
        return checkHeader(data);
    }
    // The order matters: once address is known not to exceed ImageLimit, the unsigned subtraction
    // cannot wrap. At 0xFF80 there are 128 bytes left, so n = 128 passes and n = 129 is refused.
    if (address < ImageBase || address > ImageLimit || n > ImageLimit - address)
        return answer(Nack, "block at " + hex32(address) + " lies outside the flash");

    const std::size_t offset = address - ImageBase;
    std::copy(data, data + n, image_.begin() + static_cast<std::ptrdiff_t>(offset));
    std::fill(written_.begin() + static_cast<std::ptrdiff_t>(offset),
              written_.begin() + static_cast<std::ptrdiff_t>(offset + n), true);
    // New data makes an earlier header stale: it described a different image.
    headerVerified_ = false;
    PacketOutcome outcome = answer(Ack);
    outcome.flashWrite = true;
    return outcome;
}

// The payload holds 12 fixed bytes, the image size at 12, the image CRC at 16, the tag at 20 and
// fill from 24 on. The caller guarantees HeaderPayload bytes.
PacketOutcome BootLoaderEmulator::checkHeader(const std::uint8_t* payload)
{
    static constexpr std::array<std::uint8_t, 12> fixed{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80,
                                                        0x10, 0x00, 0x00, 0x80, 0x10, 0x00};
    static constexpr std::array<std::uint8_t, 4> tag{'C', 'o', 'm', 'P'};

    // Size and CRC are recorded before the checks, so the accessors report them for a refused
    // header as well. Clearing headerVerified_ first keeps an earlier good header from outliving a
    // bad one.
    headerReceived_ = true;
    headerVerified_ = false;
    headerSize_ = bigEndian32(payload + 12);
    headerCrc_ = bigEndian32(payload + 16);

    if (!std::equal(fixed.begin(), fixed.end(), payload))
        return answer(Nack, "header's fixed fields differ from FF FF FF FF 00 80 10 00 00 80 10 00");
    if (!std::equal(tag.begin(), tag.end(), payload + 20))
        return answer(Nack, "header tag is not \"ComP\"");
    if (!std::all_of(payload + 24, payload + HeaderPayload, [](std::uint8_t b) { return b == 0xFF; }))
        return answer(Nack, "header fill is not all 0xFF");
    // Blocks may come in any order, but only bytes joined to ImageBase count: with offsets 0..255
    // and 512..767 written, this is 256.
    const std::size_t received = contiguousBytes();
    if (headerSize_ == 0 || headerSize_ != received)
        return answer(Nack, "header size " + std::to_string(headerSize_) + ", received " +
                                std::to_string(received) + " bytes without a gap");
    const std::uint32_t crc = BootCrc32({image_.data(), received});
    if (crc != headerCrc_)
        return answer(Nack, "header image CRC " + hex32(headerCrc_) + ", received image has " +
                                hex32(crc));
    headerVerified_ = true;
    return answer(Ack);
}

PacketOutcome BootLoaderEmulator::reboot()
{
    PacketOutcome outcome = answer(Ack);
    outcome.rebooted = true;
    // Without a verified header the boot loader finds no valid image and stays put.
    if (!headerVerified_)
        return outcome;
    booted_ = true;
    downloadMode_ = false;
    cameUpInBootLoader_ = false;
    const std::string found = FindFirmwareText(ReceivedImage());
    if (!found.empty())
        firmware_ = found;
    return outcome;
}

std::size_t BootLoaderEmulator::contiguousBytes() const
{
    // With no gap at all, find returns the end and the result is the full 0x8000.
    const auto gap = std::find(written_.begin(), written_.end(), false);
    return static_cast<std::size_t>(gap - written_.begin());
}

// A view into image_, not a copy: later blocks or a new session change what it shows.
std::span<const std::uint8_t> BootLoaderEmulator::ReceivedImage() const
{
    return {image_.data(), contiguousBytes()};
}

std::string FindFirmwareText(std::span<const std::uint8_t> image)
{
    static constexpr char prefix[] = " FW-";
    // sizeof counts the terminating zero, which is not part of the text.
    constexpr std::size_t prefixLength = sizeof prefix - 1;
    constexpr std::size_t textLength = prefixLength + 4;
    // Adding on the left avoids an unsigned wrap for images shorter than the 8-byte text.
    for (std::size_t i = 0; i + textLength <= image.size(); ++i) {
        if (!std::equal(prefix, prefix + prefixLength, image.begin() + static_cast<std::ptrdiff_t>(i)))
            continue;
        const auto digits = image.subspan(i + prefixLength, 4);
        // A prefix without four digits, as in " FW-01A2", is passed over and the search goes on at
        // the next byte.
        if (std::all_of(digits.begin(), digits.end(), [](std::uint8_t b) { return std::isdigit(b); }))
            return std::string(image.begin() + static_cast<std::ptrdiff_t>(i),
                               image.begin() + static_cast<std::ptrdiff_t>(i + textLength));
    }
    return {};
}

}  // namespace varokey::sim
