#pragma once
// Which of the boot loader's answer frames belongs to which send. The answers carry no
// packet number, so the books rest on order and time:
// - every send is owed exactly one answer frame, and frames pay what is owed in order,
//   the oldest send first;
// - a frame that began before the send's own frame could have left the wire cannot be
//   that send's answer: it pays an older send, or nothing;
// - a frame that finds nothing owed is a surplus: a repeat of some answer. A surplus
//   refusal means that an earlier packet may have been refused although the run took an
//   acceptance for it;
// - a frame that is cut short by the start of the next one pays no send: it can refuse
//   the packet in flight but never accept it; a frame start without a frame end is noise;
// - a send whose answer has not come within AnswerWindowMs is given up as lost;
// - a refusal while the reboot is in flight may be the header's own, late.
// No I/O here: the update run tells the matcher of each send, each byte read and the
// tick, and asks it for a verdict on the packet in flight.

#include <cstdint>
#include <deque>
#include <optional>

#include "answer_timing.h"

// After anything unexpected, a packet's answers are collected until the line has been
// quiet this long, so that an answer still on its way is counted for this packet.
inline constexpr std::uint32_t QuietAfterUnexpectedMs = 100;
// The header and the reboot are never decided on the first answer: their answers are
// collected until the line has been quiet this long, so that a repeated answer close to
// the real one shows as the surplus it is.
inline constexpr std::uint32_t QuietBeforeDecisionMs = 100;
// A boot loader that repeats itself, or a converter that replays a buffer, does so within
// the answer time-out of the answer it repeats. The header goes out only once the line
// has carried no answer for this long: no block's answer can then come again, and
// whatever answers the header is the header's own. Without this, a block's repeated
// acknowledgement could stand in for a header answer that was lost or still on its way.
inline constexpr std::uint32_t RepeatWindowMs = AnswerTimeoutMs;
// A line that keeps sending answers for this long before the header is not one whose
// answers can be matched to packets.
inline constexpr std::uint32_t MaxWaitBeforeHeaderMs = 4 * RepeatWindowMs;
// An answer frame is three bytes, 0.26 ms on the wire; a converter may hold part of it
// for its latency timer (16 ms from the factory). A frame start whose frame end has not
// come this long after it is noise on the line, not the start of an answer, and is dropped:
// it must not hold back the header, which waits for a line without a frame under way.
inline constexpr std::uint32_t UnfinishedFrameMs = 100;

enum class PacketKind : std::uint8_t { eData, eHeader, eReboot };

enum class AnswerVerdict : std::int8_t {
    ePending,       // answers are still owed, or the line has not been quiet long enough
    eAccepted,      // every answer to the packet was 6
    eRefused,       // a 7 among them
    eUnrecognised,  // an empty frame, or a byte that is neither 6 nor 7
};

class AnswerMatcher {
public:
    // A new run: empty books.
    void StartRun();
    // A new packet was built: nothing is owed to it yet.
    void NewPacket(PacketKind kind, std::uint32_t now);
    // Whether the packet may go out now. Always, except before the header's first send,
    // which waits until no earlier answer can come again.
    [[nodiscard]] bool ReadyToSend(std::uint32_t now) const;
    // The header has waited MaxWaitBeforeHeaderMs for the line to settle, in vain.
    [[nodiscard]] bool LineNeverSettled(std::uint32_t now) const;
    // A send of the packet began at `now`; its frame takes `wireBytes` on the line.
    void Sent(std::uint32_t now, std::int32_t wireBytes);
    // One byte read off the line at `now`, through the packet codec's receive decoder.
    enum class Frame : std::uint8_t {
        eNone,    // no frame ended
        eAnswer,  // a frame ended and paid a send of this packet
        eRepeat,  // a frame ended that paid nothing: a surplus
    };
    Frame Byte(std::uint32_t now, std::uint8_t byte);
    // The send in flight has had its answer time-out without an answer.
    void TimedOut();
    // The line was purged because it would not stop sending.
    void Flooded();
    // Drops a frame start whose end has not come within UnfinishedFrameMs; true when it did.
    bool DropUnfinishedFrame(std::uint32_t now);

    // No answer has come since the newest send: only then does its time-out count. (An
    // answer after a resend may pay an older send first; either way the packet was heard.)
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
    // A surplus refusal was seen: an earlier packet may have been refused.
    [[nodiscard]] bool RefusalMayHaveBeenMissed() const { return refusalMissed_; }
    // While the reboot was in flight, a refusal came that may be the header's own: one that
    // began within AnswerWindowMs of the header's last send. An acknowledgement nobody
    // asked for may have been taken for the header's answer, so the header may not have
    // been accepted. Cleared when the header is built again.
    [[nodiscard]] bool HeaderMayHaveBeenRefused() const { return headerMayBeRefused_; }
    // Frame starts dropped as noise in this run.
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
    Frame endFrame(std::uint32_t now, int value);
    void cutShort(std::uint32_t now);
    void note(int value);
    void expire(std::uint32_t now);
    AnswerVerdict decide();

    PacketKind kind_ = PacketKind::eData;
    std::uint32_t packetTick_ = 0;     // when the packet was built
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
    bool inFrame_ = false;
    std::uint32_t frameTick_ = 0;      // when the frame in progress began
    std::uint32_t lastByteTick_ = 0;
    std::optional<std::uint32_t> lastFrameTick_;   // when the run's last answer frame ended
    int surplus_ = 0;
    bool refusalMissed_ = false;
    std::optional<std::uint32_t> headerSendTick_;  // the header's last send since it was built
    bool headerMayBeRefused_ = false;
    int noise_ = 0;
};
