#include "ftdi_converter_model.h"

#include <algorithm>
#include <thread>

#include "boot_loader_emulator.h"

namespace varokey::bench {

namespace {

constexpr std::uint8_t FrameEnd = 0x01;
constexpr auto byteTime = std::chrono::nanoseconds(
    sim::LinePacer::BitsPerByte * 1'000'000'000ull / sim::LinePacer::Baud);

}  // namespace

FtdiConverterModel::FtdiConverterModel(std::chrono::nanoseconds transferCost, Reader reader,
                                       OutData outData)
    : cost_(std::chrono::duration_cast<ModelClock::duration>(transferCost)),
      bootLoader_(std::make_unique<sim::BootLoaderEmulator>()),
      timerStart_(ModelClock::now()),
      processed_(timerStart_),
      reader_(reader),
      outData_(outData),
      lastStatusOnly_(timerStart_)
{
    // The stick's library has switched it into download mode before the port is opened.
    bootLoader_->EnterDownloadMode();
}

FtdiConverterModel::~FtdiConverterModel() = default;

void FtdiConverterModel::sleepUntil(ModelClock::time_point when)
{
    if (when > ModelClock::now())
        std::this_thread::sleep_until(when);
}

void FtdiConverterModel::releaseHeld(ModelClock::time_point at)
{
    // The library's pending request gets the packet one transfer later; a synchronous
    // reader collects it with its next transfer, which costs the time there.
    const auto there = reader_ == Reader::eLibraryThread ? at + cost_ : at;
    for (std::uint8_t byte : held_)
        released_.push_back({byte, there});
    if (reader_ == Reader::eLibraryThread)
        ++counters_.usbReads;
    held_.clear();
    timerStart_ = at;
}

// Plays every event up to `now` in the order it happened: bytes through the line to the
// boot loader (whose answers then start back), answer bytes reaching the chip, and the
// latency timer.
void FtdiConverterModel::advance(ModelClock::time_point now)
{
    const auto latency = std::chrono::milliseconds(latencyMs_);
    for (;;) {
        const auto never = ModelClock::time_point::max();
        const auto toStick = onLine_.empty() ? never : onLine_.front().at;
        const auto toChip = arriving_.empty() ? never : arriving_.front().at;
        const auto expiry = timerStart_ + latency;
        const auto next = std::min({toStick, toChip, expiry});
        if (next > now)
            break;
        if (next == toStick) {
            const std::uint8_t byte = onLine_.front().byte;
            onLine_.pop_front();
            for (std::uint8_t answer : bootLoader_->Receive({&byte, 1}))
                arriving_.push_back({answer, fromStick_.Through(toStick)});
        } else if (next == toChip) {
            const std::uint8_t byte = arriving_.front().byte;
            arriving_.pop_front();
            held_.push_back(byte);
            if ((eventEnabled_ && byte == eventChar_) || held_.size() >= PacketPayload)
                releaseHeld(toChip);
        } else if (!held_.empty()) {
            releaseHeld(expiry);
        } else {
            // Nothing to send: the chip sends its status bytes at every expiry until the
            // next event; skip straight to the last of those expiries.
            const auto until = std::min({toStick, toChip, now});
            const auto periods = std::max<ModelClock::rep>(1, (until - timerStart_) / latency);
            timerStart_ += periods * std::chrono::duration_cast<ModelClock::duration>(latency);
            if (statusPackets_)
                lastStatusOnly_ = timerStart_;
        }
    }
    processed_ = now;
}

ModelClock::time_point FtdiConverterModel::nextEvent(ModelClock::time_point limit) const
{
    auto next = limit;
    // The boot loader answers only when a frame end byte (0x01) is through; waking for every
    // byte before it would cost the caller wake-ups a real converter never causes.
    for (const TimedByte& sent : onLine_) {
        if (sent.byte == FrameEnd) {
            next = std::min(next, sent.at);
            break;
        }
    }
    if (!arriving_.empty())
        next = std::min(next, arriving_.front().at);
    if (!held_.empty())
        next = std::min(next, timerStart_ + std::chrono::milliseconds(latencyMs_));
    for (const TimedByte& byte : released_) {
        if (byte.at > processed_) {
            next = std::min(next, byte.at);
            break;
        }
    }
    return next;
}

void FtdiConverterModel::Write(const std::uint8_t* bytes, std::size_t count)
{
    const auto now = ModelClock::now();
    advance(now);
    if (count == 0)
        return;
    ++counters_.usbWrites;
    counters_.bytesWritten += count;

    // Each byte needs room in the transmit buffer: it is taken when the byte 128 places
    // ahead of it has started on the line.
    const auto arrival = outData_ == OutData::eAtCompletion ? now + cost_ : now;
    auto taken = arrival;
    std::deque<ModelClock::time_point> starts;  // of the bytes still waiting in the chip
    for (const TimedByte& waiting : onLine_) {
        if (waiting.at - byteTime > arrival)
            starts.push_back(waiting.at - byteTime);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (starts.size() >= TransmitBuffer) {
            taken = std::max(taken, starts[starts.size() - TransmitBuffer]);
        }
        const auto through = toStick_.Through(taken);
        onLine_.push_back({bytes[i], through});
        starts.push_back(through - byteTime);
    }
    sleepUntil(std::max(taken, now + cost_));
}

std::size_t FtdiConverterModel::HostRead(std::uint8_t* bytes, std::size_t count,
                                         std::chrono::milliseconds timeout)
{
    const auto deadline = ModelClock::now() + timeout;
    for (;;) {
        const auto now = ModelClock::now();
        advance(now);
        std::size_t ready = 0;
        while (ready < released_.size() && released_[ready].at <= now)
            ++ready;
        if (ready >= count || now >= deadline) {
            const std::size_t n = std::min(ready, count);
            for (std::size_t i = 0; i < n; ++i) {
                bytes[i] = released_.front().byte;
                released_.pop_front();
            }
            counters_.bytesRead += n;
            return n;
        }
        sleepUntil(nextEvent(deadline));
    }
}

int FtdiConverterModel::ReadTransfer(std::uint8_t* bytes, std::size_t count,
                                     std::chrono::milliseconds timeout, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    const auto start = ModelClock::now();
    const auto deadline = start + timeout;
    for (;;) {
        const auto now = ModelClock::now();
        advance(now);
        if (!released_.empty() && released_.front().at <= now) {
            // The chip's packet comes with this transfer.
            sleepUntil(now + cost_);
            std::size_t n = 0;
            while (n < count && !released_.empty() && released_.front().at <= now) {
                bytes[n++] = released_.front().byte;
                released_.pop_front();
            }
            ++counters_.usbReads;
            counters_.bytesRead += n;
            return static_cast<int>(n);
        }
        if (lastStatusOnly_ >= start) {
            sleepUntil(lastStatusOnly_ + cost_);
            ++counters_.usbStatusOnly;
            return 0;
        }
        if (now >= deadline) {
            // The cancel of the timed-out transfer takes a transfer's time; a packet the
            // chip sends meanwhile completes the transfer, reported as timed out.
            const auto cancelled = deadline + cost_;
            advance(cancelled);
            if (released_.empty() || released_.front().at > cancelled)
                return -1;
            sleepUntil(std::max(now, released_.front().at) + cost_);
            std::size_t n = 0;
            while (n < count && !released_.empty() && released_.front().at <= cancelled) {
                bytes[n++] = released_.front().byte;
                released_.pop_front();
            }
            ++counters_.usbReads;
            ++counters_.timedOutWithData;
            counters_.bytesRead += n;
            if (timedOut)
                *timedOut = true;
            return static_cast<int>(n);
        }
        // The next expiry of the timer always ends the wait, with data or without.
        const auto expiry = timerStart_ + std::chrono::milliseconds(latencyMs_);
        sleepUntil(std::min(nextEvent(deadline), expiry));
    }
}

void FtdiConverterModel::ControlTransfer()
{
    const auto now = ModelClock::now();
    advance(now);
    sleepUntil(now + cost_);
}

void FtdiConverterModel::SetLatencyTimer(std::uint8_t ms)
{
    ControlTransfer();
    latencyMs_ = std::max<std::uint8_t>(ms, 1);  // the chip counts 1 to 255 ms
}

void FtdiConverterModel::SetEventCharacter(std::uint8_t character, bool enabled)
{
    ControlTransfer();
    eventChar_ = character;
    eventEnabled_ = enabled;
}

void FtdiConverterModel::Purge(bool receive, bool transmit)
{
    ControlTransfer();
    const auto now = ModelClock::now();
    advance(now);
    if (receive) {
        held_.clear();
        released_.clear();
    }
    if (transmit) {
        std::erase_if(onLine_, [now](const TimedByte& byte) { return byte.at - byteTime > now; });
    }
}

}  // namespace varokey::bench
