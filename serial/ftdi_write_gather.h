#pragma once
// The channel writes one byte per call, and a direct-USB backend that sent each call as its
// own USB transfer would spend a transfer (0.1 to 1 ms) on every byte of a frame. So the
// libftdi and d2xx backends gather written bytes here and send them as one USB transfer
// when the caller next reads, or before any other call on the converter: a frame leaves in
// one transfer, and the answer is awaited only after its last byte has left.
//
// A byte counts as written once it is in the gather, as FTDI's own library counts a byte
// written once it is in its driver's queue. When the transfer that should carry gathered
// bytes fails, the bytes it did not take are dropped: they are the rest of a frame the boot
// loader can no longer complete, and the run's answer time-out resends the whole packet, as
// after a byte the channel could not write. Only a converter that is gone fails the call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "serial/d2xx_table.h"

// What one USB transfer did with the bytes handed to it.
struct UsbTransferOutcome {
    std::size_t taken = 0;   // bytes the converter took, from the front
    bool deviceGone = false; // the converter is unplugged or no longer answers
};

using UsbSend = std::function<UsbTransferOutcome(const std::uint8_t* bytes, std::size_t count)>;

class FtdiWriteGather {
public:
    // The most one gather holds: libftdi's own write chunk, far above the longest frame
    // (536 bytes with every byte escaped). A transfer larger than the chip's transmit
    // buffer is fine: the chip refuses USB packets while it is full, and the transfer goes
    // on when there is room again.
    static constexpr std::size_t Capacity = 4096;

    // Takes `count` bytes; sends what is gathered first when they would not fit. FT_OK with
    // `*written` = count, or FT_IO_ERROR with 0 when the converter is gone.
    [[nodiscard]] FT_STATUS Write(const void* bytes, std::uint32_t count,
                                  std::uint32_t* written, const UsbSend& send);
    // Sends what is gathered, in one transfer. FT_IO_ERROR when the converter is gone;
    // otherwise FT_OK, also when the transfer failed and its bytes were dropped.
    [[nodiscard]] FT_STATUS Flush(const UsbSend& send);
    // Forgets what is gathered (a purge of the transmit queue).
    void Drop() { bytes_.clear(); }

    [[nodiscard]] std::size_t Pending() const { return bytes_.size(); }
    // Bytes dropped because a transfer did not take them, since this gather was made.
    [[nodiscard]] std::size_t Dropped() const { return dropped_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t dropped_ = 0;
};
