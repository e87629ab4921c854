/*
 * Plays a boot loader and a millisecond clock underneath the real serial channel, without threads
 * or real waiting. Bytes written through the fake table are decoded into frames; a frame end
 * records the frame, asks the answer callback and queues the reply with an arrival tick per byte.
 * Reads hand out a byte once the clock has reached its tick, and reads, sleeps and scripted pauses
 * are what move that clock on. The table's functions find their state through one global pointer,
 * so one boot loader can be in use at a time, and it must exist before the channel is opened.
 */
#include "scripted_boot_loader.h"

#include <algorithm>

#include "serial/d2xx_table.h"
#include "serial/serial_channel.h"
#include "transfer/platform_clock.h"
#include "transfer/update_run.h"

namespace {

// Set by the constructor and cleared by the destructor. The fake functions dereference it without
// a check, so they may run only between the two.
ScriptedBootLoader* active = nullptr;
// Ten bit times at 115200 baud: 86.8 us.
constexpr std::uint32_t ByteTenthsOfUs = 868;

}  // namespace

// The fake table's functions, reaching the one active boot loader.
struct FakeD2xx {
    static FT_HANDLE handle() { return active; }
    static FT_STATUS fail(int step) { return active->failOpenStep == step ? FT_IO_ERROR : FT_OK; }

    static FT_STATUS Open(int deviceNumber, FT_HANDLE* h)
    {
        if (deviceNumber != 0 || fail(1) != FT_OK)
            return FT_DEVICE_NOT_FOUND;
        *h = handle();
        active->open = true;
        return FT_OK;
    }
    static FT_STATUS Close(FT_HANDLE h)
    {
        // Counted before the handle is checked, so a close that is turned down counts too.
        ++active->closeCalls;
        if (h != handle() || !active->open)
            return FT_INVALID_HANDLE;
        active->open = false;
        return FT_OK;
    }
    static FT_STATUS Read(FT_HANDLE h, void* buffer, std::uint32_t count, std::uint32_t* returned)
    {
        *returned = 0;
        if (h != handle() || !active->open || count != 1)
            return FT_INVALID_HANDLE;
        // A pause planned after the send must move the clock first, so that bytes falling due
        // meanwhile are there for this very read.
        active->beforeRead();
        if (active->readByte(static_cast<std::uint8_t*>(buffer)))
            *returned = 1;
        else
            active->emptyRead();
        return FT_OK;
    }
    static FT_STATUS Write(FT_HANDLE h, void* buffer, std::uint32_t count, std::uint32_t* written)
    {
        ++active->writeCalls;
        *written = 0;
        if (h != handle() || !active->open || count != 1)
            return FT_INVALID_HANDLE;
        active->wroteByte(*static_cast<std::uint8_t*>(buffer));
        *written = 1;
        return FT_OK;
    }
    static FT_STATUS Reset(FT_HANDLE) { return fail(2); }
    static FT_STATUS Baud(FT_HANDLE, std::uint32_t) { return fail(3); }
    static FT_STATUS Data(FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t) { return fail(4); }
    static FT_STATUS Flow(FT_HANDLE, std::uint16_t, std::uint8_t, std::uint8_t) { return fail(5); }
    static FT_STATUS Timeouts(FT_HANDLE, std::uint32_t, std::uint32_t) { return fail(6); }
    static FT_STATUS Purge(FT_HANDLE, std::uint32_t mask)
    {
        if (fail(7) != FT_OK)
            return FT_IO_ERROR;
        // Dropping the unread bytes may drop a frame end with them. If servingFrame_ stayed set,
        // the out-of-order repeats would wait for that end; they themselves survive the purge.
        if (mask & FT_PURGE_RX) {
            active->pending_.clear();
            active->servingFrame_ = false;
        }
        return FT_OK;
    }

    static std::uint32_t Tick() { return active->now; }
    static void Sleep(std::uint32_t ms)
    {
        active->sleeps.push_back(ms);
        active->now += ms;
    }
};

namespace {

const D2xxTable fakeTable{FakeD2xx::Open,  FakeD2xx::Close, FakeD2xx::Read,     FakeD2xx::Write,
                          FakeD2xx::Reset, FakeD2xx::Baud,  FakeD2xx::Data,     FakeD2xx::Flow,
                          FakeD2xx::Purge, FakeD2xx::Timeouts};
const PlatformClock fakeClock{FakeD2xx::Tick, FakeD2xx::Sleep};

}  // namespace

Answer Ack() { return Raw({0x00, 0x06, 0x01}); }
Answer Nack() { return Raw({0x00, 0x07, 0x01}); }
Answer Silence() { return {}; }
Answer Raw(Bytes wire, std::uint32_t delayMs, std::uint32_t gapMs)
{
    Answer a;
    a.wire = std::move(wire);
    a.delayMs = delayMs;
    a.gapMs = gapMs;
    return a;
}

ScriptedBootLoader::ScriptedBootLoader()
    : answer([](const ReceivedFrame&) { return Ack(); })
{
    active = this;
    Set_D2xxTable(&fakeTable);
    Set_PlatformClock(&fakeClock);
}

ScriptedBootLoader::~ScriptedBootLoader()
{
    // A test may leave the channel open; the next test must not inherit the handle.
    Close_ComPort();
    // The tables and the active pointer go only after the close, which still reaches this object
    // through them.
    Set_PlatformClock(nullptr);
    Set_D2xxTable(nullptr);
    active = nullptr;
}

void ScriptedBootLoader::queueBytes(const Bytes& bytes, std::uint32_t arrival, std::uint32_t gapMs,
                                    int frame)
{
    // With the last queued byte due at 1010, three bytes asked for at 1005 with a gap of 4 arrive
    // at 1010, 1014 and 1018.
    for (std::uint8_t byte : bytes) {
        // In order: nothing overtakes what the boot loader has still to send.
        if (!pending_.empty() && static_cast<std::int32_t>(arrival - pending_.back().arrival) < 0)
            arrival = pending_.back().arrival;
        pending_.push_back({arrival, byte, false, frame});
        arrival += gapMs;
    }
}

void ScriptedBootLoader::Queue(const Answer& a)
{
    queueAnswer(a, -1);
}

void ScriptedBootLoader::queueAnswer(const Answer& a, int frame)
{
    queueBytes(a.wire, now + a.delayMs, a.gapMs, frame);
    if (!a.again.empty() && a.againOutOfOrder) {
        // The first answer is already queued, so the back of the queue is its last byte. After
        // silence on an empty queue the time counts from now instead.
        const std::uint32_t after = pending_.empty() ? now : pending_.back().arrival;
        repeats_.push_back({after + a.againAfterMs, a.again, a.againIs, a.againTimes, a.againAfterMs});
    } else if (!a.again.empty()) {
        const std::uint32_t after = pending_.empty() ? now : pending_.back().arrival;
        queueBytes(a.again, after + a.againAfterMs, a.gapMs, frame);
    }
}

void ScriptedBootLoader::useLineTime()
{
    // The remainder carries over between bytes: eleven bytes use 9548 tenths and leave the tick
    // alone, the twelfth makes 10416, which is 1 ms with 416 kept.
    usedTenthsOfUs_ += ByteTenthsOfUs;
    now += usedTenthsOfUs_ / 10000;
    usedTenthsOfUs_ %= 10000;
}

void ScriptedBootLoader::pauseIf(int frame, PauseAt at)
{
    const auto planned = pauses.find(frame);
    if (planned == pauses.end() || planned->second.at != at)
        return;
    now += planned->second.ms;
    paused += planned->second.ms;
    // Erased once taken, so a pause happens a single time. One planned for another point of the
    // same frame stays in the map.
    pauses.erase(planned);
}

void ScriptedBootLoader::beforeRead()
{
    if (justSent_)
        pauseIf(static_cast<int>(frames.size()), PauseAt::eAfterSend);
    justSent_ = false;
}

void ScriptedBootLoader::emptyRead()
{
    now += 1;  // the read time-out passes with nothing received
    const int frame = static_cast<int>(frames.size());
    const auto planned = pauses.find(frame);
    // The frame count is tested first because frames.back() needs a frame. The unsigned difference
    // stays right when the tick wraps.
    if (frame > 0 && planned != pauses.end() && planned->second.at == PauseAt::eLater &&
        now - frames.back().tick >= planned->second.afterMs)
        pauseIf(frame, PauseAt::eLater);
}

bool ScriptedBootLoader::readByte(std::uint8_t* byte)
{
    // A repeat that is due goes on the line as soon as no other frame is under way.
    if (!servingFrame_) {
        for (auto r = repeats_.begin(); r != repeats_.end(); ++r) {
            if (static_cast<std::int32_t>(now - r->arrival) < 0)
                continue;
            // Pushed to the front in reverse, so 00 06 01 is read in that order, ahead of answers
            // already waiting. These bytes keep frame -1 and so mark no answer as read.
            for (auto b = r->bytes.rbegin(); b != r->bytes.rend(); ++b)
                pending_.push_front({now, *b, r->is == Extra::eNoise});
            if (r->is == Extra::eStray)
                strays.push_back(now);
            if (--r->times > 0)
                r->arrival += r->everyMs;
            else
                repeats_.erase(r);
            // One repeat per read; leaving the loop here also avoids using the iterator that erase
            // has invalidated.
            break;
        }
    }
    // Arrival times are compared as a distance from now, so a tick that wraps still works.
    if (pending_.empty() || static_cast<std::int32_t>(now - pending_.front().arrival) < 0)
        return false;
    *byte = pending_.front().byte;
    const bool noise = pending_.front().noise;
    const int answered = pending_.front().frame;
    if (*byte == 0x01 && answered >= 0)
        answerRead[static_cast<std::size_t>(answered)] = true;
    pending_.pop_front();
    // The stored index is 0-based while pauses are keyed from 1, hence the added one.
    if (*byte == 0x01 && answered >= 0)
        pauseIf(answered + 1, PauseAt::eAfterAnswer);
    // A noise byte has no frame end to follow, so it must not hold back the repeats.
    if (*byte == 0x00 && !noise)
        servingFrame_ = true;
    else if (*byte == 0x01)
        servingFrame_ = false;
    useLineTime();
    return true;
}

void ScriptedBootLoader::wroteByte(std::uint8_t byte)
{
    if (byte == 0x00 && !inFrame_)
        pauseIf(static_cast<int>(frames.size()) + 1, PauseAt::eInSend);
    wire.push_back(byte);
    if (writesTakeLineTime) {
        useLineTime();
    } else {
        // Compared as a distance, so that the tick may wrap.
        if (!lineUsed_ || static_cast<std::int32_t>(lineFreeTick_ - now) < 0) {
            // An idle line starts again from now; otherwise the byte queues behind those still
            // leaving.
            lineUsed_ = true;
            lineFreeTick_ = now;
            lineFreeTenths_ = 0;
        }
        lineFreeTenths_ += ByteTenthsOfUs;
        lineFreeTick_ += lineFreeTenths_ / 10000;
        lineFreeTenths_ %= 10000;
    }
    // A strict decoder of its own, independent of the engine's.
    if (byte == 0x00) {
        // A frame start in mid-frame discards what was collected and begins afresh.
        inFrame_ = true;
        escape_ = false;
        frame_.assign(1, byte);
        packet_.clear();
        return;
    }
    if (!inFrame_)
        return;
    frame_.push_back(byte);
    if (byte == 0x01) {
        inFrame_ = false;
        ReceivedFrame f;
        f.wire = frame_;
        f.packet = packet_;
        // Compared with the preceding frame only: packets A, A, B get numbers 1, 1, 2 and attempts
        // 1, 2, 1, and an A after that would be number 3.
        const bool resend = !frames.empty() && frames.back().packet == packet_;
        f.packetNumber = frames.empty() ? 1 : frames.back().packetNumber + (resend ? 0 : 1);
        f.attempt = resend ? frames.back().attempt + 1 : 1;
        f.tick = now;
        f.unreadBytes = pending_.size();
        // The boot loader answers once the frame has left the wire.
        const std::uint32_t saved = now;
        // The clock is moved for the callback and the queueing, then put back. Twelve bytes
        // written at tick 1000 end at 1001 plus 416 tenths, rounded up to 1002, and the answer's
        // delay counts from there.
        if (!writesTakeLineTime)
            now = lineFreeTick_ + (lineFreeTenths_ > 0 ? 1 : 0);
        f.imagePos = ImagePos;
        f.blockAddress = BlockAddress;
        f.bytesDone = BytesDone;
        f.timeoutCount = TimeoutCount;
        frames.push_back(f);
        // Grows in step with frames, since readByte indexes it by frame.
        answerRead.push_back(false);
        queueAnswer(answer(frames.back()), static_cast<int>(frames.size()) - 1);
        now = saved;
        justSent_ = true;
    } else if (byte == 0x02) {
        escape_ = true;
    } else {
        // An escaped byte travels as its value plus 3, so 02 03 stands for 00 and 02 05 for 02.
        packet_.push_back(escape_ ? static_cast<std::uint8_t>(byte - 3) : byte);
        escape_ = false;
    }
}

std::vector<const ReceivedFrame*> ScriptedBootLoader::FramesOf(int number) const
{
    // The pointers lead into frames, and recording another frame may invalidate them; call this
    // when the run has stopped.
    std::vector<const ReceivedFrame*> result;
    for (const ReceivedFrame& f : frames)
        if (f.packetNumber == number)
            result.push_back(&f);
    return result;
}

std::function<Answer(const ReceivedFrame&)> ByPacket(AnswerRule rule)
{
    return [rule = std::move(rule)](const ReceivedFrame& f) { return rule(f.packetNumber, f.attempt); };
}
