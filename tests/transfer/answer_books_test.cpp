// The books of sends and answers on their own: sends, bytes and ticks in, a verdict out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/answer_books.h"
#include "transfer/packet_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A block's frame (267-byte packet, 278 bytes on the wire) is on the line 24 ms, so an
// answer that begins within 23 ms of its send cannot be its own.
constexpr std::int32_t BlockWire = 278;
constexpr std::int32_t RebootWire = 3;
const Bytes Ack6{0x00, 0x06, 0x01};
const Bytes Nack7{0x00, 0x07, 0x01};

struct Event {
    std::uint32_t at;
    enum { Send, TimedOut, Line } what;
    Bytes bytes = {};
    std::int32_t wire = BlockWire;
};

Event send(std::uint32_t at, std::int32_t wire = BlockWire) { return {at, Event::Send, {}, wire}; }
Event timeout(std::uint32_t at) { return {at, Event::TimedOut}; }
Event line(std::uint32_t at, Bytes bytes) { return {at, Event::Line, std::move(bytes)}; }

struct MatchCase {
    const char* name;
    PacketKind kind;
    std::vector<Event> events;
    std::uint32_t pendingAt;  // still no verdict then, after the last event (0: not checked)
    std::uint32_t askAt;
    AnswerVerdict verdict;
    int surplus;
    bool refusalMissed;
};

class Books : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Books, GiveTheVerdictAtTheRightTime)
{
    const MatchCase& c = GetParam();
    Rx_Reset();
    AnswerBooks m;
    m.StartRun(0);
    m.NewPacket(c.kind, 0);
    // The run looks at the line all the time: it was empty up to each event.
    for (const Event& e : c.events) {
        m.LineEmpty(e.at);
        switch (e.what) {
        case Event::Send: m.Sent(e.at, e.at, e.wire); break;
        case Event::TimedOut: m.TimedOut(); break;
        case Event::Line:
            for (std::uint8_t b : e.bytes)
                (void)m.Byte(e.at, b);
            break;
        }
    }
    if (c.pendingAt != 0) {
        m.LineEmpty(c.pendingAt);
        EXPECT_EQ(m.Verdict(c.pendingAt), AnswerVerdict::ePending);
    }
    m.LineEmpty(c.askAt);
    EXPECT_EQ(m.Verdict(c.askAt), c.verdict);
    EXPECT_EQ(m.SurplusAnswers(), c.surplus);
    EXPECT_EQ(m.RefusalMayHaveBeenMissed(), c.refusalMissed);
}

using V = AnswerVerdict;
using K = PacketKind;

INSTANTIATE_TEST_SUITE_P(
    AnswerMatch, Books,
    ::testing::Values(
        MatchCase{"OneAnswerDecidesABlockAtOnce", K::eData, {send(0), line(25, Ack6)}, 0, 25,
                  V::eAccepted, 0, false},
        MatchCase{"OneRefusalDecidesAtOnce", K::eData, {send(0), line(25, Nack7)}, 0, 25,
                  V::eRefused, 0, false},
        MatchCase{"EmptyFrameIsNoAcknowledgement", K::eData, {send(0), line(25, {0x00, 0x01})}, 0,
                  25, V::eUnrecognised, 0, false},
        // The boot loader's answers are one byte: a longer packet that begins with 6, or in
        // which an escape decodes to 6, accepts nothing.
        MatchCase{"TwoByteAnswerIsNoAcknowledgement", K::eHeader,
                  {send(0), line(25, {0x00, 0x06, 0x06, 0x01})}, 124, 125, V::eUnrecognised, 0,
                  false},
        MatchCase{"SixBeforeAnEscapedByteIsNoAcknowledgement", K::eReboot,
                  {send(0, RebootWire), line(5, {0x00, 0x06, 0x02, 0x03, 0x01})}, 104, 105,
                  V::eUnrecognised, 0, false},
        MatchCase{"TwoByteRefusalIsUnrecognised", K::eData,
                  {send(0), line(25, {0x00, 0x07, 0x07, 0x01})}, 0, 25, V::eUnrecognised, 0,
                  false},
        MatchCase{"AnswerBeforeTheFrameLeftIsARepeat", K::eData,
                  {send(0), line(10, Ack6), line(25, Nack7)}, 25, 125, V::eRefused, 1, false},
        MatchCase{"RepeatedRefusalIsBookedAsMissed", K::eData,
                  {send(0), line(10, Nack7), line(25, Ack6)}, 25, 125, V::eRefused, 1, true},
        MatchCase{"AnswerBeforeAnySendIsARepeat", K::eData,
                  {line(5, Ack6), send(10), line(35, Ack6)}, 35, 135, V::eAccepted, 1, false},
        MatchCase{"StrayBytesMakeTheBlockWaitForQuiet", K::eData,
                  {send(0), line(25, {0x07, 0x55}), line(26, Ack6)}, 26, 126, V::eAccepted, 0,
                  false},
        MatchCase{"LateAnswerPaysTheFirstSend", K::eData,
                  {send(0), timeout(3000), send(3000), line(3030, Ack6), line(3500, Ack6)}, 3599,
                  3600, V::eAccepted, 0, false},
        MatchCase{"LateRefusalOfTheFirstSendRefusesThePacket", K::eData,
                  {send(0), timeout(3000), send(3000), line(3030, Ack6), line(3500, Nack7)},
                  3599, 3600, V::eRefused, 0, false},
        // Once the first send's window has closed, the one answer after the resend is the
        // resend's own: a lost frame costs one window, not the resend's window on top.
        MatchCase{"ResendsAnswerDecidesWhenTheFirstSendsWindowCloses", K::eData,
                  {send(0), timeout(3000), send(3000), line(3030, Ack6)}, AnswerWindowMs - 1,
                  AnswerWindowMs, V::eAccepted, 0, false},
        MatchCase{"ResendsRefusalDecidesWhenTheFirstSendsWindowCloses", K::eHeader,
                  {send(0), timeout(3000), send(3000), line(3030, Nack7)}, AnswerWindowMs - 1,
                  AnswerWindowMs, V::eRefused, 0, false},
        // An answer that may have begun before the resend's frame left pays the first send
        // only: the resend waits for its own.
        MatchCase{"AnswerDuringTheResendLeavesTheResendOwed", K::eData,
                  {send(0), timeout(3000), send(3000), line(3010, Ack6)}, 6999, 7000,
                  V::eAccepted, 0, false},
        MatchCase{"SendUnansweredForItsWindowIsGivenUp", K::eData,
                  {send(0), timeout(3000), send(3000), line(4100, Ack6)}, 4150, 4200,
                  V::eAccepted, 0, false},
        MatchCase{"HeaderWaitsForAQuietLine", K::eHeader, {send(0), line(25, Ack6)}, 124, 125,
                  V::eAccepted, 0, false},
        MatchCase{"HeaderWithARepeatAndARefusalIsRefused", K::eHeader,
                  {send(0), line(25, Ack6), line(40, Nack7)}, 139, 140, V::eRefused, 1, true},
        MatchCase{"RebootAcknowledgedAsItStartsThenRefused", K::eReboot,
                  {send(0, RebootWire), line(0, Ack6), line(2, Nack7)}, 101, 102, V::eRefused, 1,
                  true},
        // A frame cut short by the next frame's start pays nothing and never accepts.
        MatchCase{"CutShortAcknowledgementThenARefusalRefuses", K::eData,
                  {send(0), line(25, {0x00, 0x06}), line(35, Nack7)}, 134, 135, V::eRefused, 0,
                  false},
        MatchCase{"CutShortAcknowledgementThenAnAcknowledgementIsUnrecognised", K::eData,
                  {send(0), line(25, {0x00, 0x06}), line(35, Ack6)}, 134, 135, V::eUnrecognised,
                  0, false},
        MatchCase{"CutShortRefusalRefuses", K::eHeader,
                  {send(0), line(25, {0x00, 0x07}), line(35, Ack6)}, 134, 135, V::eRefused, 0,
                  false},
        // A frame start whose end does not come is noise: the rest of a frame long after it
        // is no answer of 6.
        MatchCase{"FrameStartWithoutItsEndIsNoise", K::eData,
                  {send(0), line(25, {0x00}), line(25 + UnfinishedFrameMs, {0x06, 0x01})}, 0,
                  225, V::eUnrecognised, 0, false},
        // A boot loader that acknowledged the reboot restarted and answers no resend: a
        // garbled answer to the resend does not undo the acknowledgement.
        MatchCase{"RebootAcknowledgedLateThenAnEmptyAnswer", K::eReboot,
                  {send(0, RebootWire), timeout(3000), send(3000, RebootWire),
                   line(3201, {0x00, 0x06, 0x01, 0x00, 0x01})},
                  3300, 3301, V::eAccepted, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Books of a new run in which a packet of `kind` was sent at 0, answered 6 at 25 and
// accepted by `decidedAt`; the run read the line empty up to each of these moments.
AnswerBooks AcceptedAt25(PacketKind kind, std::uint32_t decidedAt)
{
    Rx_Reset();
    AnswerBooks m;
    m.StartRun(0);
    m.NewPacket(kind, 0);
    m.Sent(0, 0, BlockWire);
    m.LineEmpty(25);
    for (std::uint8_t b : Ack6)
        (void)m.Byte(25, b);
    m.LineEmpty(decidedAt);
    EXPECT_EQ(m.Verdict(decidedAt), AnswerVerdict::eAccepted);
    return m;
}

// The run reads the line every few milliseconds: empty, from `from` up to `to`.
void emptyUntil(AnswerBooks& m, std::uint32_t from, std::uint32_t to)
{
    for (std::uint32_t t = from; t < to; t += 10)
        m.LineEmpty(t);
    m.LineEmpty(to);
}

TEST(AnswerMatch, HeaderGoesOutOnlyWhenNoEarlierAnswerCanComeAgain)
{
    {
        // The last block, answered at 25: the header may go once no answer can come again.
        AnswerBooks m = AcceptedAt25(PacketKind::eData, 25);
        m.NewPacket(PacketKind::eHeader, 30);
        emptyUntil(m, 30, 25 + RepeatWindowMs - 1);
        EXPECT_FALSE(m.ReadyToSend(25 + RepeatWindowMs - 1));
        m.LineEmpty(25 + RepeatWindowMs);
        EXPECT_TRUE(m.ReadyToSend(25 + RepeatWindowMs));
    }
    AnswerBooks m = AcceptedAt25(PacketKind::eData, 25);
    m.NewPacket(PacketKind::eHeader, 30);
    // A repeat during the wait starts it again; a frame that has begun holds it.
    emptyUntil(m, 30, 1200);
    for (std::uint8_t b : Ack6)
        EXPECT_NE(m.Byte(1200, b), AnswerBooks::Frame::eAnswer);
    EXPECT_EQ(m.SurplusAnswers(), 1);
    emptyUntil(m, 1201, 1200 + RepeatWindowMs - 1);
    EXPECT_FALSE(m.ReadyToSend(1200 + RepeatWindowMs - 1));
    m.LineEmpty(1200 + RepeatWindowMs);
    EXPECT_TRUE(m.ReadyToSend(1200 + RepeatWindowMs));
    emptyUntil(m, 1200 + RepeatWindowMs, 5000);
    (void)m.Byte(5000, 0x00);
    emptyUntil(m, 5001, 5000 + UnfinishedFrameMs - 1);
    EXPECT_FALSE(m.ReadyToSend(5000 + UnfinishedFrameMs - 1));
    // ... until it is dropped as noise: its end never came.
    EXPECT_FALSE(m.DropUnfinishedFrame(5000 + UnfinishedFrameMs - 1));
    m.LineEmpty(5000 + UnfinishedFrameMs);
    EXPECT_TRUE(m.DropUnfinishedFrame(5000 + UnfinishedFrameMs));
    EXPECT_TRUE(m.ReadyToSend(5000 + UnfinishedFrameMs));
    EXPECT_EQ(m.NoiseDropped(), 1);
    // A line that never settles is given up on.
    emptyUntil(m, 5000 + UnfinishedFrameMs, 30 + MaxWaitBeforeHeaderMs - 1);
    EXPECT_FALSE(m.LineNeverSettled(30 + MaxWaitBeforeHeaderMs - 1));
    m.LineEmpty(30 + MaxWaitBeforeHeaderMs);
    EXPECT_TRUE(m.LineNeverSettled(30 + MaxWaitBeforeHeaderMs));

    // Data blocks and the header's resends go out at once.
    m.NewPacket(PacketKind::eData, 30 + MaxWaitBeforeHeaderMs);
    EXPECT_TRUE(m.ReadyToSend(30 + MaxWaitBeforeHeaderMs));
}

TEST(AnswerMatch, PauseOfTheProgramDoesNotCountAsALineThatNeverSettles)
{
    // The header waits for a quiet line; the program stands still for 12 s meanwhile, and a
    // repeat that came then is read after it. The wait goes on; the pause is not counted.
    AnswerBooks m = AcceptedAt25(PacketKind::eData, 25);
    m.NewPacket(PacketKind::eHeader, 30);
    emptyUntil(m, 30, 2000);
    for (std::uint8_t b : Ack6)
        (void)m.Byte(2000 + MaxWaitBeforeHeaderMs, b);
    m.LineEmpty(2001 + MaxWaitBeforeHeaderMs);
    EXPECT_FALSE(m.ReadyToSend(2001 + MaxWaitBeforeHeaderMs));
    EXPECT_FALSE(m.LineNeverSettled(2001 + MaxWaitBeforeHeaderMs));
    emptyUntil(m, 2001 + MaxWaitBeforeHeaderMs, 2000 + MaxWaitBeforeHeaderMs + RepeatWindowMs);
    EXPECT_TRUE(m.ReadyToSend(2000 + MaxWaitBeforeHeaderMs + RepeatWindowMs));
}

TEST(AnswerMatch, RefusalWhileTheRebootIsInFlightMayBeTheHeaders)
{
    // The header is answered 6 at 25 and sent at 0; a refusal that begins while the reboot
    // is in flight and within the header's answer window may be the header's own, late.
    for (const std::uint32_t refusalAt : {200u, AnswerWindowMs - 1, AnswerWindowMs}) {
        AnswerBooks m = AcceptedAt25(PacketKind::eHeader, 125);
        m.NewPacket(PacketKind::eReboot, 125);
        m.Sent(125, 125, RebootWire);
        m.LineEmpty(refusalAt);
        for (std::uint8_t b : Nack7)
            (void)m.Byte(refusalAt, b);
        EXPECT_EQ(m.HeaderMayHaveBeenRefused(), refusalAt < AnswerWindowMs) << refusalAt;
        // Building the header again clears it.
        m.NewPacket(PacketKind::eHeader, refusalAt + 1);
        EXPECT_FALSE(m.HeaderMayHaveBeenRefused());
    }
}

TEST(AnswerMatch, TimeOutCountsOnlyWhileThePacketIsUnheard)
{
    Rx_Reset();
    AnswerBooks m;
    m.StartRun(0);
    m.NewPacket(PacketKind::eData, 0);
    m.Sent(0, 0, BlockWire);
    EXPECT_TRUE(m.AwaitingAnswer());
    m.TimedOut();
    m.LineEmpty(3000);
    m.Sent(3000, 3000, BlockWire);
    EXPECT_TRUE(m.AwaitingAnswer());
    // An answer now pays the first send, but the packet was heard: the resend's time-out
    // no longer counts.
    m.LineEmpty(3030);
    for (std::uint8_t b : Ack6)
        (void)m.Byte(3030, b);
    EXPECT_FALSE(m.AwaitingAnswer());
}

// The program paused (a suspended laptop, SIGSTOP) while a block's answer came: the line
// holds it unread, and the books must neither wait for it for ever nor judge a time-out
// before the line has been read.
struct PauseCase {
    const char* name;
    std::uint32_t lastEmptyLook;  // when the run last read the line empty before the pause
    std::uint32_t resumedAt;      // the first look at the clock after it
    std::vector<Bytes> waiting;   // the frames on the line by then, in order
    AnswerVerdict verdict;        // once the line has been read empty and quiet again
    int surplus;
};

class PauseAfterASend : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseAfterASend, IsJudgedOnlyOnceTheLineHasBeenRead)
{
    const PauseCase& c = GetParam();
    Rx_Reset();
    AnswerBooks m;
    m.StartRun(0);
    m.NewPacket(PacketKind::eData, 0);
    m.Sent(0, 0, BlockWire);
    m.LineEmpty(c.lastEmptyLook);
    // The first look after the pause: nothing is judged over yet, not even a time-out.
    EXPECT_EQ(m.Verdict(c.resumedAt), AnswerVerdict::ePending);
    EXPECT_TRUE(m.CatchingUp(c.resumedAt));
    EXPECT_TRUE(m.AwaitingAnswer());
    for (const Bytes& frame : c.waiting)
        for (std::uint8_t b : frame)
            (void)m.Byte(c.resumedAt, b);
    emptyUntil(m, c.resumedAt + 1, c.resumedAt + 1 + QuietAfterUnexpectedMs);
    EXPECT_FALSE(m.CatchingUp(c.resumedAt + 1 + QuietAfterUnexpectedMs));
    EXPECT_EQ(m.Verdict(c.resumedAt + 1 + QuietAfterUnexpectedMs), c.verdict);
    EXPECT_EQ(m.SurplusAnswers(), c.surplus);
}

INSTANTIATE_TEST_SUITE_P(
    AnswerMatch, PauseAfterASend,
    ::testing::Values(
        // Paused before the frame had left the wire: what waits may have begun before it
        // left, an older packet's answer; but the boot loader answers in order, so the last
        // frame that waited is the block's own if any is.
        PauseCase{"BeforeTheFrameLeft", 1, 4500, {Ack6}, AnswerVerdict::eAccepted, 0},
        PauseCase{"BeforeTheFrameLeftBehindAnEarlierAnswer", 1, 4500, {Ack6, Nack7},
                  AnswerVerdict::eRefused, 1},
        PauseCase{"BeforeTheFrameLeftAndShort", 1, 2000, {Ack6}, AnswerVerdict::eAccepted, 0},
        // Paused once the frame had left: whatever came is the block's own.
        PauseCase{"AfterTheFrameLeft", 40, 4500, {Ack6}, AnswerVerdict::eAccepted, 0},
        PauseCase{"AfterTheFrameLeftForTenSeconds", 40, 10040, {Ack6}, AnswerVerdict::eAccepted, 0},
        // Nothing came: once the line has been read, the send is given up as unanswered.
        PauseCase{"NothingCame", 40, 4500, {}, AnswerVerdict::eUnanswered, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerMatch, SendGivenUpWithoutItsTimeOutIsUnanswered)
{
    // However the time-out came to be missed, a packet whose every send is given up is
    // decided as unanswered rather than left waiting for an answer that can no longer come.
    Rx_Reset();
    AnswerBooks m;
    m.StartRun(0);
    m.NewPacket(PacketKind::eHeader, 0);
    m.Sent(0, 0, BlockWire);
    m.LineEmpty(AnswerWindowMs - 1);
    EXPECT_EQ(m.Verdict(AnswerWindowMs - 1), AnswerVerdict::ePending);
    m.LineEmpty(AnswerWindowMs);
    EXPECT_EQ(m.Verdict(AnswerWindowMs), AnswerVerdict::eUnanswered);
    EXPECT_FALSE(m.AwaitingAnswer());
}

}  // namespace
