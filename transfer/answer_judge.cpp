#include "answer_judge.h"

namespace {

// A boot loader refuses the header when the image it holds does not match it. Refused
// this often in a row, the image is sent once more from its first block: an answer taken
// for the wrong block may have left a hole in it [15].
constexpr std::int32_t HeaderRefusalsBeforeImageAgain = 2;
constexpr std::int32_t MaxImageSends = 2;

Judgement failure(RunFailureKind kind, const char* log)
{
    Judgement j;
    j.action = PacketAction::eFail;
    j.failure = kind;
    j.log = log;
    return j;
}

}  // namespace

void AnswerJudge::StartRun(std::uint32_t now)
{
    *this = AnswerJudge{};
    books_.StartRun(now);
    runStart_ = now;
}

void AnswerJudge::NewPacket(PacketKind kind, std::uint32_t now)
{
    books_.NewPacket(kind, now);
    kind_ = kind;
    rejects_ = 0;
    refusalsInRow_ = 0;
}

bool AnswerJudge::overrun(std::uint32_t now, Judgement* why) const
{
    // [16] A line that answers more often than it is asked.
    if (books_.SurplusAnswers() > MaxSurplusAnswers) {
        *why = failure(RunFailureKind::eAnswerMismatch, "too many answers without a packet");
        return true;
    }
    // [20] Whatever the boot loader and the machine do, the run ends.
    if (static_cast<std::int32_t>(now - runStart_) >= static_cast<std::int32_t>(MaxRunMs)) {
        *why = failure(RunFailureKind::eTooSlow, "the update takes longer than any update can");
        return true;
    }
    return false;
}

SendGate AnswerJudge::BeforeSend(std::uint32_t now, bool lineJustRead)
{
    SendGate gate;
    if (overrun(now, &gate.failure)) {
        gate.go = SendGate::Go::eNever;
        return gate;
    }
    books_.DropUnfinishedFrame(now);  // [9]
    // [17] After a gap in the clock, what the line holds is read before anything is judged.
    if (!lineJustRead && books_.CatchingUp(now)) {
        gate.go = SendGate::Go::eAfterReading;
        return gate;
    }
    if (!books_.ReadyToSend(now)) {  // [10]
        if (books_.LineNeverSettled(now)) {  // [11]
            gate.go = SendGate::Go::eNever;
            gate.failure = failure(RunFailureKind::eAnswerMismatch,
                                   "the line does not settle before the header");
        } else {
            gate.go = SendGate::Go::eHold;
        }
        return gate;
    }
    // [4] Before a resend, what the line holds can only answer earlier sends; and a frame
    // still arriving is read to its end, so that the decoder's reset at the send cuts nothing.
    if (!lineJustRead && (rejects_ > 0 || books_.AwaitingAnswer() || books_.InFrame()))
        gate.go = SendGate::Go::eAfterReading;
    return gate;
}

Judgement AnswerJudge::Look(std::uint32_t now, bool timerExpired, std::int32_t timeouts)
{
    Judgement j;
    if (overrun(now, &j))
        return j;
    books_.DropUnfinishedFrame(now);  // [9]
    switch (const AnswerVerdict verdict = books_.Verdict(now)) {
    case AnswerVerdict::ePending:
        break;
    case AnswerVerdict::eUnanswered:
        return timedOut(timeouts);  // [18]
    default:
        j.action = PacketAction::eEvaluate;
        j.verdict = verdict;
        return j;
    }
    // [16] The time-out counts only while the newest send waits for its own answer, and
    // [17] only on a line read since the clock last jumped.
    if (timerExpired && !books_.CatchingUp(now) && books_.AwaitingAnswer())
        return timedOut(timeouts);
    return j;
}

Judgement AnswerJudge::timedOut(std::int32_t timeouts)
{
    // The unanswered send stays owed: its answer may still come, before or after the
    // resend's [2].
    books_.TimedOut();
    Judgement j;
    j.timeout = true;
    if (timeouts < MaxTimeouts) {
        j.action = PacketAction::eSendAgain;
        return j;
    }
    // A header sent again for a refusal that may have been its own finds no boot loader if
    // the reboot's acknowledgement had come and the stick restarted: the run cannot tell
    // which of the two the boot loader took [13].
    const bool headerAgain = headerAgains_ > 0 && kind_ == PacketKind::eHeader;
    j.action = PacketAction::eFail;
    j.failure = headerAgain ? RunFailureKind::eAnswerMismatch : RunFailureKind::eNoAnswer;
    return j;
}

Judgement AnswerJudge::Decide(AnswerVerdict verdict)
{
    if (verdict != AnswerVerdict::eAccepted)
        return rejected(verdict);
    rejects_ = 0;
    Judgement j;
    j.action = PacketAction::eAdvance;
    return j;
}

Judgement AnswerJudge::rejected(AnswerVerdict verdict)
{
    refusalsInRow_ += verdict == AnswerVerdict::eRefused;
    Judgement j;
    // [15] A header refused twice, or once after a refusal that no send was owed, brings the
    // image once more.
    if (kind_ == PacketKind::eHeader && imageSends_ < MaxImageSends &&
        (++headerRefusals_ >= HeaderRefusalsBeforeImageAgain || books_.RefusalMayHaveBeenMissed())) {
        ++imageSends_;
        headerRefusals_ = 0;
        j.action = PacketAction::eImageAgain;
        j.log = "header refused: sending the image again";
        return j;
    }
    // [13] The refusal may be the header's own, late: the header is not taken for accepted,
    // and goes again, as often as a packet may be refused in a row.
    if (kind_ == PacketKind::eReboot && books_.HeaderMayHaveBeenRefused()) {
        if (++headerAgains_ > MaxRejects) {
            j = failure(RunFailureKind::eAnswerMismatch, "too many rejected answers");
            j.headerInDoubt = true;
            return j;
        }
        j.action = PacketAction::eHeaderAgain;
        j.log = "a refusal that may be the header's: sending the header again";
        return j;
    }
    // [16] A boot loader that never accepts the packet would otherwise hold the run forever.
    if (++rejects_ > MaxRejects) {
        j = failure(RunFailureKind::eTooManyRejects, "too many rejected answers");
        j.garbled = refusalsInRow_ == 0;
        return j;
    }
    j.action = PacketAction::eSendAgain;  // [6]
    return j;
}

bool AnswerJudge::RebootAcceptedOnClosedLine()
{
    return books_.VerdictOnClosedLine() == AnswerVerdict::eAccepted;
}
