#pragma once
// A full-speed FTDI USB-serial converter in time, in front of the virtual stick's boot
// loader, for measuring how the direct-USB backends use the USB bus.
//
// What it models:
// - every USB transfer costs `transferCost` of the caller's time (a synchronous bulk
//   transfer to a full-speed device takes between about 0.1 and 1 ms). The cost is the
//   wait for the transfer's completion: an OUT transfer's bytes reach the chip at once (the
//   bus moves them at 12 Mbit/s, a hundred times the line's speed) while the caller waits
//   out the cost, and received bytes reach the computer's side one cost after the chip
//   sends them. `OutData::eAtCompletion` makes the OUT bytes reach the chip only at the end
//   of the cost instead, the most pessimistic reading;
// - an OUT transfer puts its bytes into the chip's transmit buffer (128 bytes, as in the
//   FT232R); while the buffer is full the chip refuses further USB packets, so a transfer
//   larger than the room in it returns only when its last byte has found a place;
// - the line at 115200 baud 8N1 in both directions, with the boot loader behind it
//   answering each frame as soon as its last byte is through;
// - the chip's receive side: received bytes wait in the chip until its latency timer
//   expires (the timer restarts whenever the chip sends a USB packet, and the chip sends
//   one, with data or with only its two status bytes, every time it expires), until the
//   event character arrives when one is enabled, or until a USB packet's worth (62 bytes)
//   has gathered;
// - on the computer's side either FTDI's library, whose own thread keeps a read request
//   pending, so that a packet the chip sends lands in the library's queue one transfer cost
//   later (HostRead), or a synchronous read that makes one USB transfer per call, as
//   libftdi's ftdi_read_data does (ReadTransfer).
//
// Time is the real steady clock: the callers are the real update run with its real answer
// timer, so the model sleeps where the hardware would make the caller wait.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "line_pacer.h"

namespace varokey::sim {
class BootLoaderEmulator;
}

namespace varokey::bench {

using ModelClock = std::chrono::steady_clock;

struct ConverterCounters {
    std::uint64_t usbWrites = 0;       // OUT transfers that carried bytes
    std::uint64_t usbReads = 0;        // IN transfers that brought received bytes
    std::uint64_t usbStatusOnly = 0;   // synchronous IN transfers that brought none
    std::uint64_t timedOutWithData = 0;  // synchronous IN transfers that timed out with bytes
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesRead = 0;
};

class FtdiConverterModel {
public:
    static constexpr std::size_t TransmitBuffer = 128;
    static constexpr std::size_t PacketPayload = 62;  // 64-byte packet less two status bytes
    static constexpr std::uint8_t FactoryLatencyMs = 16;

    // How the computer reads: FTDI's library keeps a read request pending in its own
    // thread; libftdi reads with one synchronous transfer per call.
    enum class Reader { eLibraryThread, eSynchronous };
    enum class OutData { eAtStart, eAtCompletion };

    FtdiConverterModel(std::chrono::nanoseconds transferCost, Reader reader,
                       OutData outData = OutData::eAtStart);
    ~FtdiConverterModel();

    // One OUT transfer: returns when the chip has taken every byte.
    void Write(const std::uint8_t* bytes, std::size_t count);
    // FTDI's library: up to `count` bytes from its queue, waiting up to `timeout` for them.
    std::size_t HostRead(std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout);
    // One synchronous IN transfer; returns -1 when the chip sent nothing within `timeout`
    // (not even its status bytes), else the count of data bytes (0 = status only). A packet
    // the chip sends while the timed-out transfer is being cancelled (one transfer cost
    // after the time-out) still comes with it, as libusb reports it: its bytes are returned
    // with `*timedOut` set.
    int ReadTransfer(std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout,
                     bool* timedOut = nullptr);

    // Off: the chip sends no packet of status bytes alone when its timer expires with
    // nothing received, as QEMU's emulated FT232B; a read then waits for data or its
    // time-out. A real chip sends them.
    void SetStatusPackets(bool on) { statusPackets_ = on; }
    void SetLatencyTimer(std::uint8_t ms);
    [[nodiscard]] std::uint8_t LatencyTimer() const { return latencyMs_; }
    void SetEventCharacter(std::uint8_t character, bool enabled);
    [[nodiscard]] bool EventCharacterEnabled() const { return eventEnabled_; }
    // Drops what has arrived and waits in the chip or the library (receive), or what waits
    // in the chip's transmit buffer (transmit). Costs one control transfer.
    void Purge(bool receive, bool transmit);
    void ControlTransfer();

    [[nodiscard]] const ConverterCounters& Counters() const { return counters_; }
    [[nodiscard]] const sim::BootLoaderEmulator& BootLoader() const { return *bootLoader_; }

private:
    struct TimedByte {
        std::uint8_t byte;
        ModelClock::time_point at;
    };

    void advance(ModelClock::time_point now);
    void releaseHeld(ModelClock::time_point at);
    [[nodiscard]] ModelClock::time_point nextEvent(ModelClock::time_point limit) const;
    void sleepUntil(ModelClock::time_point when);

    ModelClock::duration cost_;
    std::unique_ptr<sim::BootLoaderEmulator> bootLoader_;
    sim::LinePacer toStick_{true};
    sim::LinePacer fromStick_{true};
    std::deque<TimedByte> onLine_;       // sent bytes, at the time each is through the line
    std::deque<TimedByte> arriving_;     // answer bytes, at the time each reaches the chip
    std::vector<std::uint8_t> held_;     // in the chip's receive buffer
    std::deque<TimedByte> released_;     // sent to the computer, at the time they got there
    ModelClock::time_point timerStart_;
    ModelClock::time_point processed_;
    std::uint8_t latencyMs_ = FactoryLatencyMs;
    std::uint8_t eventChar_ = 0;
    bool eventEnabled_ = false;
    Reader reader_;
    OutData outData_;
    bool statusPackets_ = true;
    ModelClock::time_point lastStatusOnly_;  // the chip's last packet without data
    ConverterCounters counters_;
};

}  // namespace varokey::bench
