#pragma once
// The books of sends and answers: which of the boot loader's answer frames belongs to which
// send. The answers carry no packet number, so the books rest on order and time. No I/O:
// the answer judge (answer_judge.h), their only user in a run, tells them of each send,
// each byte read, each empty look at the line and the tick, and asks for the verdict on the
// packet in flight. They feed the packet codec's receive decoder and read its receive area;
// nothing else in a run does. The numbers in brackets are the rules of
// docs/answer-matching.md.

#include <cstdint>
#include <deque>
#include <optional>

#include "answer_timing.h"

enum class PacketKind : std::uint8_t { eData, eHeader, eReboot };

enum class AnswerVerdict : std::int8_t {
    ePending,       // answers are still owed, or the line has not been quiet long enough
    eAccepted,      // every answer to the packet was the one byte 6
    eRefused,       // a 7 among them
    eUnrecognised,  // an empty frame, a longer packet, or a byte that is neither 6 nor 7
    eUnanswered,    // every send was given up with no answer of its own [18]
};

class AnswerBooks {
public:
    // A new run: empty books. `now` is the run's first look at the clock.
    void StartRun(std::uint32_t now);
    // A new packet was built: nothing is owed to it yet.
    void NewPacket(PacketKind kind, std::uint32_t now);

    // A read of the line that began at `lookedAt` found nothing: everything read later
    // came after that moment.
    void LineEmpty(std::uint32_t lookedAt);
    enum class Frame : std::uint8_t {
        eNone,    // no frame ended
        eAnswer,  // a frame ended and paid a send of this packet
        eRepeat,  // a frame ended that paid nothing: a surplus
    };
    // One byte read off the line at `now`, through the packet codec's receive decoder.
    Frame Byte(std::uint32_t now, std::uint8_t byte);
    // The line was purged because it would not stop sending.
    void Purged(std::uint32_t now);
    // Drops a frame start whose end has not come within UnfinishedFrameMs; true when it did.
    bool DropUnfinishedFrame(std::uint32_t now);

    // Whether the packet may go out now. Always, except before the header's first send,
    // which waits until no earlier answer can come again.
    [[nodiscard]] bool ReadyToSend(std::uint32_t now);
    // The header has waited MaxWaitBeforeHeaderMs for the line to settle, in vain.
    [[nodiscard]] bool LineNeverSettled(std::uint32_t now) const;
    // A send of the packet began at `start` and its last byte was written by `end`; the
    // frame takes `wireBytes` on the line. Resets the receive decoder, unless a frame is
    // under way.
    void Sent(std::uint32_t start, std::uint32_t end, std::int32_t wireBytes);
    // The send in flight has had its answer time-out without an answer.
    void TimedOut();

    // The clock jumped since the line was last read empty (`now` is a look at it): what
    // the line holds may have waited unread, and no wait may be judged over until it has
    // been read [17].
    [[nodiscard]] bool CatchingUp(std::uint32_t now)
    {
        look(now);
        return catchingUp_;
    }
    // No answer has come since the newest send: only then does its time-out count [16].
    [[nodiscard]] bool AwaitingAnswer() const
    {
        return newestUnpaid() && !heardSinceSend_ && decision_ == Decision::eWaiting;
    }
    // An answer frame has begun and not yet ended.
    [[nodiscard]] bool InFrame() const { return inFrame_; }
    // The verdict on the packet in flight. A verdict other than ePending is given once;
    // the packet's next send starts a new collection.
    [[nodiscard]] AnswerVerdict Verdict(std::uint32_t now);
    // The line has gone: no answer can come any more, so the packet is decided on what
    // came, if anything of its own did; ePending otherwise.
    [[nodiscard]] AnswerVerdict VerdictOnClosedLine();

    // Answer frames in this run that paid for no send.
    [[nodiscard]] int SurplusAnswers() const { return surplus_; }
    // A surplus refusal was seen: an earlier packet may have been refused [15].
    [[nodiscard]] bool RefusalMayHaveBeenMissed() const { return refusalMissed_; }
    // While the reboot was in flight, a refusal came that may be the header's own: one that
    // began within AnswerWindowMs of the header's last send [13]. Cleared when the header
    // is built again.
    [[nodiscard]] bool HeaderMayHaveBeenRefused() const { return headerMayBeRefused_; }
    // Frame starts dropped as noise in this run [9].
    [[nodiscard]] int NoiseDropped() const { return noise_; }

private:
    // How far the verdict on the packet in flight has come.
    enum class Decision : std::uint8_t {
        eWaiting,     // no answer of its own yet
        eAtOnce,      // its one expected answer came: decided on the next look
        eAfterQuiet,  // answers came: decided once all are paid and the line is quiet
    };
    // A send of the packet in flight, until an answer pays it or it is given up.
    struct Owed {
        std::uint32_t tick;  // when it began
        int send;            // 1 for the packet's first send
    };

    // The newest send is still owed its answer.
    [[nodiscard]] bool newestUnpaid() const { return !owed_.empty() && owed_.back().send == sends_; }
    void look(std::uint32_t now);
    Frame endFrame(std::uint32_t now, int value);
    void cutShort(std::uint32_t now);
    void note(int value);
    void expire(std::uint32_t now);
    void creditNewest(std::uint32_t now);
    void caughtUp();
    AnswerVerdict decide();

    PacketKind kind_ = PacketKind::eData;
    // When the packet was built, moved on by the program's own pauses since: the time the
    // header has waited for a quiet line [11].
    std::uint32_t waitingSince_ = 0;
    std::deque<Owed> owed_;            // oldest first
    bool heardSinceSend_ = false;      // an answer paid a send after the newest send began
    std::uint32_t lastSendTick_ = 0;
    std::uint32_t staleMs_ = 0;        // a frame begun sooner after lastSendTick_ is stale
    int sends_ = 0;
    bool unexpected_ = false;          // a time-out, a resend, a stray byte, a surplus
    Decision decision_ = Decision::eWaiting;
    bool sawAck_ = false;              // answers of the packet in flight so far
    bool sawNack_ = false;
    bool sawOther_ = false;
    // An answer that paid an older send could as well be the newest send's own: when the
    // older send began [19].
    std::optional<std::uint32_t> creditableTick_;
    bool inFrame_ = false;
    std::uint32_t frameTick_ = 0;      // when the frame in progress was seen to begin
    std::uint32_t frameEarliest_ = 0;  // the earliest moment it may have begun [17]
    std::uint32_t lastByteTick_ = 0;
    std::optional<std::uint32_t> lastFrameTick_;   // when the run's last answer frame ended
    // The clock as the books last saw it, and when the line was last read empty [17].
    std::uint32_t lastLook_ = 0;
    std::uint32_t gapStart_ = 0;       // the last look before the latest gap
    std::uint32_t emptyTick_ = 0;
    bool catchingUp_ = false;
    std::uint32_t catchUpSince_ = 0;
    std::uint32_t caughtUpAt_ = 0;     // when the line was last read after a gap
    // The last frame read while catching up, when it paid nothing only because it may have
    // begun before the newest send's frame left: its value [17].
    std::optional<int> backlogLast_;
    int surplus_ = 0;
    bool refusalMissed_ = false;
    std::optional<std::uint32_t> headerSendTick_;  // the header's last send since it was built
    bool headerMayBeRefused_ = false;
    int noise_ = 0;
};
