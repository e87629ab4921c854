#include "answer_books.h"

#include "packet_codec.h"

namespace {

// 115200 baud, 8N1: ten bit times per byte.
constexpr std::uint32_t LineBitsPerByte = 10;
constexpr std::uint32_t LineBaud = 115200;
// What a frame counts as that is no answer of 6 or 7: the boot loader's answers are packets
// of one byte, so a frame that stored none [7], more than one [7], or was cut short [8] can
// never accept.
constexpr int EmptyAnswer = -1;
constexpr int CutShortFrame = -2;
constexpr int LongAnswer = -3;

// The wire time of the frame in whole milliseconds, less one for the coarse tick: no
// answer can begin sooner after the send began [3].
std::uint32_t staleWindowMs(std::int32_t wireBytes)
{
    const std::uint32_t ms =
        static_cast<std::uint32_t>(wireBytes) * LineBitsPerByte * 1000 / LineBaud;
    return ms > 0 ? ms - 1 : 0;
}

// `later` - `earlier` as a signed distance, so that every comparison survives the wrap of
// the 32-bit tick and a moment that lies before the other one reads as negative.
std::int32_t since(std::uint32_t later, std::uint32_t earlier)
{
    return static_cast<std::int32_t>(later - earlier);
}

bool atLeast(std::int32_t distance, std::uint32_t ms)
{
    return distance >= static_cast<std::int32_t>(ms);
}

}  // namespace

void AnswerBooks::StartRun(std::uint32_t now)
{
    *this = AnswerBooks{};
    lastLook_ = emptyTick_ = caughtUpAt_ = now;
}

void AnswerBooks::look(std::uint32_t now)
{
    // [17] A gap between two looks at the clock: the program did not run meanwhile, and the
    // line may hold what came in the gap.
    const std::int32_t gap = since(now, lastLook_);
    if (gap > static_cast<std::int32_t>(ClockJumpMs)) {
        catchingUp_ = true;
        catchUpSince_ = now;
        gapStart_ = lastLook_;
        // The line had no chance to settle before the header while the program stood still.
        waitingSince_ += static_cast<std::uint32_t>(gap);
    }
    if (gap > 0)
        lastLook_ = now;
    // A line that does not run dry is no backlog: what it brings now comes at its pace.
    if (catchingUp_ && atLeast(since(now, catchUpSince_), CatchUpMaxMs))
        caughtUp();
}

void AnswerBooks::caughtUp()
{
    catchingUp_ = false;
    caughtUpAt_ = lastLook_;
    // [17] The boot loader answers in order: if the newest send's answer is among the frames
    // that waited, it is the last of them. Taken as such, it cannot decide at once.
    if (backlogLast_ && newestUnpaid() && owed_.size() == 1) {
        owed_.clear();
        --surplus_;
        heardSinceSend_ = true;
        unexpected_ = true;
        sawAck_ |= *backlogLast_ == eAck;
        if (decision_ == Decision::eWaiting)
            decision_ = Decision::eAfterQuiet;
    }
    backlogLast_.reset();
}

void AnswerBooks::LineEmpty(std::uint32_t lookedAt)
{
    look(lookedAt);
    if (catchingUp_)
        caughtUp();
    emptyTick_ = lookedAt;
}

void AnswerBooks::NewPacket(PacketKind kind, std::uint32_t now)
{
    look(now);
    if (kind != PacketKind::eReboot) {
        headerSendTick_.reset();
        headerMayBeRefused_ = false;
    }
    kind_ = kind;
    waitingSince_ = now;
    sends_ = 0;
    unexpected_ = false;
    decision_ = Decision::eWaiting;
    sawAck_ = sawNack_ = sawOther_ = false;
    creditableTick_.reset();
}

bool AnswerBooks::ReadyToSend(std::uint32_t now)
{
    look(now);
    if (kind_ != PacketKind::eHeader || sends_ > 0)
        return true;
    // [10] The header's first send waits until no earlier answer can come again, judged
    // on a line that has been read since the clock last jumped [17].
    if (catchingUp_ || !owed_.empty() || inFrame_)
        return false;
    return !lastFrameTick_ || atLeast(since(now, *lastFrameTick_), RepeatWindowMs);
}

bool AnswerBooks::LineNeverSettled(std::uint32_t now) const
{
    // [11]
    return kind_ == PacketKind::eHeader && sends_ == 0 &&
           atLeast(since(now, waitingSince_), MaxWaitBeforeHeaderMs);
}

void AnswerBooks::Sent(std::uint32_t start, std::uint32_t end, std::int32_t wireBytes)
{
    look(start);
    if (sends_ == 0) {
        // What came before the packet's first send answers some earlier packet.
        sawAck_ = sawNack_ = sawOther_ = false;
        decision_ = Decision::eWaiting;
    } else {
        unexpected_ = true;  // a resend: its answers and the earlier ones must agree [5]
    }
    ++sends_;
    lastSendTick_ = start;
    if (kind_ == PacketKind::eHeader)
        headerSendTick_ = start;
    staleMs_ = staleWindowMs(wireBytes);
    owed_.push_back({start, sends_});
    heardSinceSend_ = false;
    creditableTick_.reset();
    // A frame still arriving was read up to here before the send; the decoder keeps it.
    if (!inFrame_)
        Rx_Reset();
    // [17] What came while the program was stopped in the send waits unread.
    look(end);
}

void AnswerBooks::TimedOut()
{
    // The send stays owed: its answer may still come, before or after the resend's [2].
    unexpected_ = true;
}

void AnswerBooks::Purged(std::uint32_t now)
{
    // A line that does not stop sending tells nothing about this packet; its time-outs go
    // on counting, and what comes after the purge came after it.
    look(now);
    unexpected_ = true;
    inFrame_ = false;
    Rx_Reset();
    catchingUp_ = false;
    backlogLast_.reset();
    emptyTick_ = now;
}

bool AnswerBooks::DropUnfinishedFrame(std::uint32_t now)
{
    // [9], judged only once the line has been read since the clock last jumped [17]: the
    // frame's end may be waiting unread.
    if (!inFrame_ || catchingUp_ || !atLeast(since(now, frameTick_), UnfinishedFrameMs))
        return false;
    inFrame_ = false;
    Rx_Reset();
    unexpected_ = true;
    ++noise_;
    return true;
}

AnswerBooks::Frame AnswerBooks::Byte(std::uint32_t now, std::uint8_t byte)
{
    look(now);
    DropUnfinishedFrame(now);
    lastByteTick_ = now;
    bool begins = false;
    if (!inFrame_) {
        if (byte != eFrameStart && byte != eFrameEnd) {
            // A stray byte between frames: the decoder skips it, the books note it [5].
            unexpected_ = true;
            return Frame::eNone;
        }
        inFrame_ = begins = true;
    } else if (byte == eFrameStart) {
        if (RxCount > 0)
            cutShort(now);
        else
            unexpected_ = true;  // a frame start with nothing after it: noise [9]
        begins = true;
    }
    if (begins) {
        frameTick_ = now;
        // [17] Read after a gap in the clock, the frame may have begun at any moment of the
        // gap, or since the line was last read empty, if that was later.
        frameEarliest_ = !catchingUp_ ? now : since(gapStart_, emptyTick_) > 0 ? gapStart_ : emptyTick_;
    }
    if (!Rx_DecodeByte(byte))
        return Frame::eNone;
    // [7] Only the packet of the one byte 6 accepts, only the one byte 7 refuses: a frame
    // that stored nothing leaves an earlier answer in the receive area, and a longer packet
    // (00 06 06 01) is no answer of the boot loader's.
    const int value = RxCount == 1 ? ComBuffer[RxAreaOffset] : RxCount == 0 ? EmptyAnswer : LongAnswer;
    return endFrame(now, value);
}

void AnswerBooks::cutShort(std::uint32_t now)
{
    // [8] The frame in progress lost its end. Read as one frame with the next, a cut-short
    // 6 before a 7 would pass for an acceptance. It pays no send: the complete frame after
    // it is the answer the books wait for (one frame per packet, and here two came), so the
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

void AnswerBooks::note(int value)
{
    // [13] The header's own answer may come late, after an acknowledgement that nobody
    // asked for was taken for it and the reboot went out: a refusal then may be the
    // header's.
    if (kind_ == PacketKind::eReboot && value == eNack && headerSendTick_ &&
        !atLeast(since(frameEarliest_, *headerSendTick_), AnswerWindowMs))
        headerMayBeRefused_ = true;
    if (sends_ == 0)
        return;  // no verdict of this packet rests on it
    // [6] Whichever send a frame answers, it can refuse this packet (a refusal is never
    // explained away) or leave it unrecognised; only a paid 6 accepts.
    sawNack_ |= value == eNack;
    sawOther_ |= value != eAck && value != eNack;
}

AnswerBooks::Frame AnswerBooks::endFrame(std::uint32_t now, int value)
{
    Rx_Reset();
    inFrame_ = false;
    lastFrameTick_ = now;
    // [2] A send whose window closed before this frame could have begun is not its sender.
    expire(frameEarliest_);

    // [3] Begun before the newest send's frame could have left the wire: an older answer.
    const bool stale = sends_ > 0 && since(frameEarliest_, lastSendTick_) < static_cast<std::int32_t>(staleMs_);
    const bool onlyNewestOwed = newestUnpaid() && owed_.size() == 1;
    bool paid = false;
    if (!owed_.empty() && !(stale && onlyNewestOwed)) {
        // [1] Answers pay the oldest unpaid send first.
        const Owed payee = owed_.front();
        owed_.pop_front();
        paid = true;
        heardSinceSend_ |= !stale;
        // [19] Fresh for the newest send, it may as well be the newest send's own.
        if (!stale && payee.send != sends_ && newestUnpaid())
            creditableTick_ = payee.tick;
    }
    const bool expected =
        paid && !stale && sends_ == 1 && !unexpected_ && owed_.empty() && kind_ == PacketKind::eData;
    if (!paid) {
        // [4] A surplus: a repeat of some answer.
        ++surplus_;
        if (value == eNack)
            refusalMissed_ = true;
    }
    if (!paid || stale)
        unexpected_ = true;
    // [17] Of the frames that waited unread, the last may still be the newest send's own.
    if (catchingUp_)
        backlogLast_ = !paid && stale && onlyNewestOwed ? std::optional<int>(value) : std::nullopt;
    note(value);
    const Frame booked = paid ? Frame::eAnswer : Frame::eRepeat;
    // [4] A surplus may be any packet's answer: it can never accept this one, nor start the
    // wait for a verdict.
    if (sends_ == 0 || !paid)
        return booked;
    sawAck_ |= value == eAck;
    // [5] The one answer to the one send of a data block decides at once. Everything else,
    // the header and the reboot always [12], waits for a quiet line.
    if (expected)
        decision_ = Decision::eAtOnce;
    else if (decision_ == Decision::eWaiting)
        decision_ = Decision::eAfterQuiet;
    return booked;
}

void AnswerBooks::expire(std::uint32_t now)
{
    // [2]
    while (!owed_.empty() && atLeast(since(now, owed_.front().tick), AnswerWindowMs)) {
        owed_.pop_front();
        unexpected_ = true;
    }
}

void AnswerBooks::creditNewest(std::uint32_t now)
{
    // [19] An answer after a resend paid the older send first. Once that send's window has
    // closed, no answer of its own can come any more, so the answer counts for the newest
    // send, and the older one is the one that was lost: the packet is decided then instead
    // of waiting out the resend's window too.
    if (creditableTick_ && owed_.size() == 1 && newestUnpaid() &&
        atLeast(since(now, *creditableTick_), AnswerWindowMs)) {
        owed_.clear();
        creditableTick_.reset();
    }
}

AnswerVerdict AnswerBooks::Verdict(std::uint32_t now)
{
    look(now);
    if (decision_ == Decision::eAtOnce)
        return decide();
    // [17] No wait is over before the line has been read since the clock jumped.
    if (catchingUp_)
        return AnswerVerdict::ePending;
    expire(now);
    creditNewest(now);
    if (decision_ == Decision::eWaiting) {
        // [18] Every send given up, none answered: nothing more can come for this packet.
        if (sends_ > 0 && owed_.empty()) {
            sawAck_ = sawNack_ = sawOther_ = false;
            return AnswerVerdict::eUnanswered;
        }
        return AnswerVerdict::ePending;
    }
    const std::uint32_t quietNeeded =
        kind_ == PacketKind::eData ? QuietAfterUnexpectedMs : QuietBeforeDecisionMs;
    const bool quiet = !inFrame_ && atLeast(since(now, lastByteTick_), quietNeeded);
    if (quiet && owed_.empty())
        return decide();
    // [2] Once the newest send has had all the time an answer may take, the packet is
    // decided on what came; a line that was still sending then tells nothing good. [17]
    // What waited through a gap was read only now: the line gets its quiet time after it.
    if (atLeast(since(now, lastSendTick_), AnswerWindowMs) &&
        atLeast(since(now, caughtUpAt_), quietNeeded)) {
        if (!quiet)
            sawOther_ = true;
        owed_.clear();
        return decide();
    }
    return AnswerVerdict::ePending;
}

AnswerVerdict AnswerBooks::VerdictOnClosedLine()
{
    if (decision_ == Decision::eWaiting)
        return AnswerVerdict::ePending;
    owed_.clear();
    return decide();
}

AnswerVerdict AnswerBooks::decide()
{
    AnswerVerdict verdict = AnswerVerdict::eAccepted;
    // [6] A refusal among several answers means one send was refused; the boot loader takes
    // a packet twice without harm, so it is sent again rather than guessed about. [14] Not
    // so the reboot: a boot loader that acknowledged it has restarted and answers no resend,
    // so its own acknowledgement beside a garbled answer to a resend decides.
    if (sawNack_)
        verdict = AnswerVerdict::eRefused;
    else if (!sawAck_ || (sawOther_ && kind_ != PacketKind::eReboot))
        verdict = AnswerVerdict::eUnrecognised;
    sawAck_ = sawNack_ = sawOther_ = false;
    decision_ = Decision::eWaiting;
    return verdict;
}
