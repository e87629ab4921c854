// The books of sends and answers on their own: sends, bytes and ticks in, a verdict out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/answer_match.h"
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
    AnswerMatcher m;
    m.StartRun();
    m.NewPacket(c.kind, 0);
    for (const Event& e : c.events) {
        switch (e.what) {
        case Event::Send: m.Sent(e.at, e.wire); break;
        case Event::TimedOut: m.TimedOut(); break;
        case Event::Line:
            for (std::uint8_t b : e.bytes)
                (void)m.Byte(e.at, b);
            break;
        }
    }
    if (c.pendingAt != 0) {
        EXPECT_EQ(m.Verdict(c.pendingAt), AnswerVerdict::ePending);
    }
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
// accepted by `decidedAt`.
AnswerMatcher AcceptedAt25(PacketKind kind, std::uint32_t decidedAt)
{
    Rx_Reset();
    AnswerMatcher m;
    m.StartRun();
    m.NewPacket(kind, 0);
    m.Sent(0, BlockWire);
    for (std::uint8_t b : Ack6)
        (void)m.Byte(25, b);
    EXPECT_EQ(m.Verdict(decidedAt), AnswerVerdict::eAccepted);
    return m;
}

TEST(AnswerMatch, HeaderGoesOutOnlyWhenNoEarlierAnswerCanComeAgain)
{
    // The last block, answered at 25.
    AnswerMatcher m = AcceptedAt25(PacketKind::eData, 25);

    m.NewPacket(PacketKind::eHeader, 30);
    EXPECT_FALSE(m.ReadyToSend(25 + RepeatWindowMs - 1));
    EXPECT_TRUE(m.ReadyToSend(25 + RepeatWindowMs));

    // A repeat during the wait starts it again; a frame that has begun holds it.
    for (std::uint8_t b : Ack6)
        EXPECT_NE(m.Byte(1200, b), AnswerMatcher::Frame::eAnswer);
    EXPECT_EQ(m.SurplusAnswers(), 1);
    EXPECT_FALSE(m.ReadyToSend(1200 + RepeatWindowMs - 1));
    EXPECT_TRUE(m.ReadyToSend(1200 + RepeatWindowMs));
    (void)m.Byte(5000, 0x00);
    EXPECT_FALSE(m.ReadyToSend(5000 + UnfinishedFrameMs - 1));
    // ... until it is dropped as noise: its end never came.
    EXPECT_FALSE(m.DropUnfinishedFrame(5000 + UnfinishedFrameMs - 1));
    EXPECT_TRUE(m.DropUnfinishedFrame(5000 + UnfinishedFrameMs));
    EXPECT_TRUE(m.ReadyToSend(5000 + UnfinishedFrameMs));
    EXPECT_EQ(m.NoiseDropped(), 1);
    // A line that never settles is given up on.
    EXPECT_FALSE(m.LineNeverSettled(30 + MaxWaitBeforeHeaderMs - 1));
    EXPECT_TRUE(m.LineNeverSettled(30 + MaxWaitBeforeHeaderMs));

    // Data blocks and the header's resends go out at once.
    m.NewPacket(PacketKind::eData, 9000);
    EXPECT_TRUE(m.ReadyToSend(9000));
}

TEST(AnswerMatch, RefusalWhileTheRebootIsInFlightMayBeTheHeaders)
{
    // The header is answered 6 at 25 and sent at 0; a refusal that begins while the reboot
    // is in flight and within the header's answer window may be the header's own, late.
    for (const std::uint32_t refusalAt : {200u, AnswerWindowMs - 1, AnswerWindowMs}) {
        AnswerMatcher m = AcceptedAt25(PacketKind::eHeader, 125);
        m.NewPacket(PacketKind::eReboot, 125);
        m.Sent(125, RebootWire);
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
    AnswerMatcher m;
    m.StartRun();
    m.NewPacket(PacketKind::eData, 0);
    m.Sent(0, BlockWire);
    EXPECT_TRUE(m.AwaitingAnswer());
    m.TimedOut();
    m.Sent(3000, BlockWire);
    EXPECT_TRUE(m.AwaitingAnswer());
    // An answer now pays the first send, but the packet was heard: the resend's time-out
    // no longer counts.
    for (std::uint8_t b : Ack6)
        (void)m.Byte(3030, b);
    EXPECT_FALSE(m.AwaitingAnswer());
}

}  // namespace
