#include "answer_match.h"

#include "packet_codec.h"

namespace {

// 115200 baud, 8N1: ten bit times per byte.
constexpr std::uint32_t LineBitsPerByte = 10;
constexpr std::uint32_t LineBaud = 115200;
// What a frame that stored no byte counts as: neither 6 nor 7.
constexpr int EmptyAnswer = -1;
// What a frame cut short counts as unless it began with a refusal: neither 6 nor 7, so
// that it can never accept.
constexpr int CutShortFrame = -2;

// The wire time of the frame in whole milliseconds, less one for the coarse tick: no
// answer can begin sooner after the send began.
std::uint32_t staleWindowMs(std::int32_t wireBytes)
{
    const std::uint32_t ms =
        static_cast<std::uint32_t>(wireBytes) * LineBitsPerByte * 1000 / LineBaud;
    return ms > 0 ? ms - 1 : 0;
}

}  // namespace

void AnswerMatcher::StartRun()
{
    *this = AnswerMatcher{};
}

void AnswerMatcher::NewPacket(PacketKind kind, std::uint32_t now)
{
    if (kind != PacketKind::eReboot) {
        headerSendTick_.reset();
        headerMayBeRefused_ = false;
    }
    kind_ = kind;
    packetTick_ = now;
    sends_ = 0;
    unexpected_ = false;
    decision_ = Decision::eWaiting;
    sawAck_ = sawNack_ = sawOther_ = false;
}

bool AnswerMatcher::ReadyToSend(std::uint32_t now) const
{
    if (kind_ != PacketKind::eHeader || sends_ > 0)
        return true;
    if (!owed_.empty() || inFrame_)
        return false;
    return !lastFrameTick_ || now - *lastFrameTick_ >= RepeatWindowMs;
}

bool AnswerMatcher::LineNeverSettled(std::uint32_t now) const
{
    return kind_ == PacketKind::eHeader && sends_ == 0 && now - packetTick_ >= MaxWaitBeforeHeaderMs;
}

void AnswerMatcher::Sent(std::uint32_t now, std::int32_t wireBytes)
{
    if (sends_ == 0) {
        // What came before the packet's first send answers some earlier packet.
        sawAck_ = sawNack_ = sawOther_ = false;
        decision_ = Decision::eWaiting;
    } else {
        unexpected_ = true;  // a resend: its answers and the earlier ones must agree
    }
    ++sends_;
    lastSendTick_ = now;
    if (kind_ == PacketKind::eHeader)
        headerSendTick_ = now;
    staleMs_ = staleWindowMs(wireBytes);
    owed_.push_back({now, sends_});
    heardSinceSend_ = false;
}

void AnswerMatcher::TimedOut()
{
    // The send stays owed: its answer may still come, before or after the resend's.
    unexpected_ = true;
}

void AnswerMatcher::Flooded()
{
    // A line that does not stop sending tells nothing about this packet; its time-outs
    // go on counting.
    unexpected_ = true;
    inFrame_ = false;
    Rx_Reset();
}

bool AnswerMatcher::DropUnfinishedFrame(std::uint32_t now)
{
    if (!inFrame_ || now - frameTick_ < UnfinishedFrameMs)
        return false;
    inFrame_ = false;
    Rx_Reset();
    unexpected_ = true;
    ++noise_;
    return true;
}

AnswerMatcher::Frame AnswerMatcher::Byte(std::uint32_t now, std::uint8_t byte)
{
    DropUnfinishedFrame(now);
    lastByteTick_ = now;
    if (!inFrame_) {
        if (byte != eFrameStart && byte != eFrameEnd) {
            // A stray byte between frames: the decoder skips it, the books note it.
            unexpected_ = true;
            return Frame::eNone;
        }
        inFrame_ = true;
        frameTick_ = now;
    } else if (byte == eFrameStart) {
        if (RxCount > 0)
            cutShort(now);
        else
            unexpected_ = true;  // a frame start with nothing after it: noise
        frameTick_ = now;
    }
    if (!Rx_DecodeByte(byte))
        return Frame::eNone;
    // A frame that stored no byte leaves an earlier answer in the receive area; it must
    // not be taken for an acknowledgement.
    return endFrame(now, RxCount == 0 ? EmptyAnswer : ComBuffer[RxAreaOffset]);
}

void AnswerMatcher::cutShort(std::uint32_t now)
{
    // The frame in progress lost its end. Read as one frame with the next, a cut-short 6
    // before a 7 would pass for an acceptance. It pays no send: the complete frame after it
    // is the answer the books wait for (one frame per packet, and here two came), so the
    // fragment only tells that something went wrong. It can refuse the packet in flight,
    // never accept it.
    const int value = ComBuffer[RxAreaOffset] == eNack ? eNack : CutShortFrame;
    Rx_Reset();
    lastFrameTick_ = now;
    unexpected_ = true;
    if (value == eNack && owed_.empty())
        refusalMissed_ = true;
    note(value);
}

void AnswerMatcher::note(int value)
{
    // The header's own answer may come late, after an acknowledgement that nobody asked for
    // was taken for it and the reboot went out: a refusal then may be the header's.
    if (kind_ == PacketKind::eReboot && value == eNack && headerSendTick_ &&
        frameTick_ - *headerSendTick_ < AnswerWindowMs)
        headerMayBeRefused_ = true;
    if (sends_ == 0)
        return;  // no verdict of this packet rests on it
    // Whichever send a frame answers, it can refuse this packet (a refusal is never
    // explained away) or leave it unrecognised; only a paid 6 accepts.
    sawNack_ |= value == eNack;
    sawOther_ |= value != eAck && value != eNack;
}

AnswerMatcher::Frame AnswerMatcher::endFrame(std::uint32_t now, int value)
{
    Rx_Reset();
    inFrame_ = false;
    lastFrameTick_ = now;
    expire(now);

    // Begun before the newest send's frame could have left the wire: an older answer.
    const bool stale = sends_ > 0 && frameTick_ - lastSendTick_ < staleMs_;
    const bool onlyNewestOwed = newestUnpaid() && owed_.size() == 1;
    bool paid = false;
    if (!owed_.empty() && !(stale && onlyNewestOwed)) {
        owed_.pop_front();
        paid = true;
        heardSinceSend_ |= !stale;
    }
    const bool expected =
        paid && !stale && sends_ == 1 && !unexpected_ && owed_.empty() && kind_ == PacketKind::eData;
    if (!paid) {
        ++surplus_;
        if (value == eNack)
            refusalMissed_ = true;
    }
    if (!paid || stale)
        unexpected_ = true;
    note(value);
    const Frame booked = paid ? Frame::eAnswer : Frame::eRepeat;
    // A surplus may be any packet's answer: it can never accept this one, nor start the
    // wait for a verdict.
    if (sends_ == 0 || !paid)
        return booked;
    sawAck_ |= value == eAck;
    // The one answer to the one send of a data block decides at once. Everything else,
    // the header and the reboot always, waits for a quiet line.
    if (expected)
        decision_ = Decision::eAtOnce;
    else if (decision_ == Decision::eWaiting)
        decision_ = Decision::eAfterQuiet;
    return booked;
}

void AnswerMatcher::expire(std::uint32_t now)
{
    while (!owed_.empty() && now - owed_.front().tick >= AnswerWindowMs) {
        owed_.pop_front();
        unexpected_ = true;
    }
}

AnswerVerdict AnswerMatcher::Verdict(std::uint32_t now)
{
    expire(now);
    if (decision_ == Decision::eAtOnce)
        return decide();
    if (decision_ == Decision::eWaiting)
        return AnswerVerdict::ePending;
    const std::uint32_t quietNeeded =
        kind_ == PacketKind::eData ? QuietAfterUnexpectedMs : QuietBeforeDecisionMs;
    const bool quiet = !inFrame_ && now - lastByteTick_ >= quietNeeded;
    if (quiet && owed_.empty())
        return decide();
    // Once the newest send has had all the time an answer may take, the packet is decided
    // on what came; a line that was still sending then tells nothing good.
    if (now - lastSendTick_ >= AnswerWindowMs) {
        if (!quiet)
            sawOther_ = true;
        owed_.clear();
        return decide();
    }
    return AnswerVerdict::ePending;
}

AnswerVerdict AnswerMatcher::VerdictOnClosedLine()
{
    if (decision_ == Decision::eWaiting)
        return AnswerVerdict::ePending;
    owed_.clear();
    return decide();
}

AnswerVerdict AnswerMatcher::decide()
{
    AnswerVerdict verdict = AnswerVerdict::eAccepted;
    // A refusal among several answers means one send was refused; the boot loader takes a
    // packet twice without harm, so it is sent again rather than guessed about. Not so the
    // reboot: a boot loader that acknowledged it has restarted and answers no resend, so
    // its own acknowledgement beside a garbled answer to a resend decides.
    if (sawNack_)
        verdict = AnswerVerdict::eRefused;
    else if (!sawAck_ || (sawOther_ && kind_ != PacketKind::eReboot))
        verdict = AnswerVerdict::eUnrecognised;
    sawAck_ = sawNack_ = sawOther_ = false;
    decision_ = Decision::eWaiting;
    return verdict;
}
