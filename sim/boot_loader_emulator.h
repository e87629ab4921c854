#pragma once
// The stick's boot loader as the virtual stick plays it. It takes the updater's packets,
// checks every length and CRC itself, assembles the image at its device addresses, checks
// the header block against what it received, answers 6 or 7, and on the reboot command
// "boots" the image: the firmware version is then the " FW-dddd" text found in it.
// Until it is switched into download mode it is the stick's application, which ignores
// the serial line altogether. No I/O here; the program around it owns the line.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boot_frame_decoder.h"

namespace varokey::sim {

struct PacketOutcome {
    std::optional<std::uint8_t> answer;  // none in application mode
    bool flashWrite = false;             // a data block went into flash
    bool rebooted = false;               // the reboot command was taken
    std::string reason;                  // why the answer is 7, for the log
};

class BootLoaderEmulator {
public:
    static constexpr std::uint8_t Ack = 6;
    static constexpr std::uint8_t Nack = 7;
    static constexpr std::uint8_t WriteBlock = 9;
    static constexpr std::uint8_t SystemReboot = 10;
    static constexpr std::uint32_t ImageBase = 0x8000;
    static constexpr std::uint32_t ImageLimit = 0x10000;  // flash ends here
    static constexpr std::uint32_t HeaderAddress = 0x7F00;
    static constexpr std::size_t HeaderPayload = 256;

    explicit BootLoaderEmulator(std::string firmware = " FW-0111");

    // From application mode: a fresh boot loader session with an erased image.
    void EnterDownloadMode();
    [[nodiscard]] bool InDownloadMode() const { return downloadMode_; }
    // Whether the stick's application runs and so answers the stick library: not while
    // a stick that came up in its boot loader (FromState) waits there for an image.
    [[nodiscard]] bool ApplicationRunning() const { return !cameUpInBootLoader_; }

    // What the stick keeps when it is unplugged: whether it waits in its boot loader, the
    // firmware it runs, and the flash it received (the image's bytes and which of them
    // were written). A header received before is not kept: a boot loader that comes up
    // again boots nothing until an image is sent and the reboot command follows.
    [[nodiscard]] std::string State() const;
    // The stick plugged in again with `state`: false, and nothing changed, when it is no
    // state of ours. One left in its boot loader comes up there, holding what it
    // received, and answers on the line at once.
    [[nodiscard]] bool FromState(std::string_view state);

    [[nodiscard]] PacketOutcome HandleFrame(const ReceivedFrame& frame);
    [[nodiscard]] PacketOutcome HandlePacket(const std::vector<std::uint8_t>& packet);

    // Decodes wire bytes and returns the answer frames, stuffed as the updater stuffs.
    [[nodiscard]] std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> wire);

    [[nodiscard]] const std::string& Firmware() const { return firmware_; }
    void SetFirmware(std::string firmware) { firmware_ = std::move(firmware); }
    [[nodiscard]] bool Booted() const { return booted_; }
    [[nodiscard]] bool HeaderReceived() const { return headerReceived_; }
    [[nodiscard]] bool HeaderVerified() const { return headerVerified_; }
    [[nodiscard]] std::uint32_t HeaderImageSize() const { return headerSize_; }
    [[nodiscard]] std::uint32_t HeaderImageCrc() const { return headerCrc_; }

    // The image bytes received without a gap from 0x8000 on.
    [[nodiscard]] std::span<const std::uint8_t> ReceivedImage() const;

private:
    PacketOutcome writeBlock(const std::vector<std::uint8_t>& packet);
    PacketOutcome checkHeader(const std::uint8_t* payload);
    PacketOutcome reboot();
    [[nodiscard]] std::size_t contiguousBytes() const;

    bool downloadMode_ = false;
    bool cameUpInBootLoader_ = false;
    bool booted_ = false;
    bool headerReceived_ = false;
    bool headerVerified_ = false;
    std::uint32_t headerSize_ = 0;
    std::uint32_t headerCrc_ = 0;
    std::string firmware_;
    std::vector<std::uint8_t> image_;
    std::vector<bool> written_;
    BootFrameDecoder decoder_;
};

// Finds the first " FW-dddd" text in an image; empty when there is none.
[[nodiscard]] std::string FindFirmwareText(std::span<const std::uint8_t> image);

}  // namespace varokey::sim
