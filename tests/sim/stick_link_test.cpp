/*
 * Drives StickLink, LinePacer and the option parser without a real line or real waiting. Framed
 * packets go byte by byte into a link, which passes them to an emulator and returns a reaction:
 * answer pieces with their delays, later extras, and whether to close the line. The delays are
 * only compared as values, never slept through. Packet numbers start at 1 and the link keeps the
 * count, so the order of packets within a test decides which one a fault hits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hand_made_packets.h"
#include "line_pacer.h"
#include "sim_options.h"
#include "stick_link.h"

using namespace varokey::sim;
using namespace std::chrono_literals;

namespace {


// Returns the reaction to the frame's last byte and fails the test if an earlier byte already
// caused one. An empty result means that the link saw no complete frame.
std::optional<LinkReaction> feed(StickLink& link, const Bytes& wire)
{
    std::optional<LinkReaction> reaction;
    for (std::uint8_t b : wire) {
        EXPECT_FALSE(reaction) << "a reaction before the frame ended";
        reaction = link.Feed(b);
    }
    return reaction;
}

// Joins the pieces first and the later extras after them, the order in which the cases list their
// bytes. Delays and piece borders are lost here, so the tests check them separately.
Bytes allBytes(const LinkReaction& reaction)
{
    Bytes bytes;
    for (const auto& piece : reaction.pieces)
        bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
    for (const auto& after : reaction.afterwards)
        bytes.insert(bytes.end(), after.bytes.begin(), after.bytes.end());
    return bytes;
}

}  // namespace

// Each fault on packet 2 of three; what the updater sees, and whether the stick took the
// block (a packet it did not take must leave a hole until it is sent again).
TEST(StickLink, AppliesEachFaultToItsPacketOnly)
{
    struct Case {
        Fault fault;
        Bytes answer;
        bool taken;
        std::size_t pieces;
    };
    // Pad puts two bytes behind the end of a complete Ack. Fragment sends the start of an Ack and
    // then a whole one; the second 00 begins a new frame, so a reader that restarts there sees a
    // single Ack. Flood is 230,400 start bytes without an end, 20 seconds of line time at 11,520
    // bytes a second.
    const Case cases[] = {
        {Fault::Reject, Nack, false, 1},
        {Fault::Garble, {0x00, StickLink::GarbledAnswer, 0x01}, false, 1},
        {Fault::Silent, {}, false, 0},
        {Fault::Empty, {0x00, 0x01}, false, 1},
        {Fault::FlipBit, Nack, false, 1},
        {Fault::Split, Ack, true, 2},
        {Fault::Pad, {0x00, 0x06, 0x01, 0x07, 0x55}, true, 1},
        {Fault::Late, Ack, true, 1},
        {Fault::Double, {0x00, 0x06, 0x01, 0x00, 0x06, 0x01}, true, 1},
        {Fault::Flood, Bytes(230'400, 0x00), false, 1},
        {Fault::Fragment, {0x00, 0x06, 0x00, 0x06, 0x01}, true, 2},
        {Fault::Noise, {0x00, 0x06, 0x01, 0x00}, true, 1},
    };
    for (const auto& c : cases) {
        BootLoaderEmulator emulator;
        emulator.EnterDownloadMode();
        FaultPlan plan;
        ASSERT_TRUE(plan.Add(c.fault, "2", nullptr));
        StickLink link(emulator, plan, LinkTiming{});
        // The first packet must get a plain Ack, which shows that the fault does not act early.
        const auto first = feed(link, Stuff(DataBlock(0x8000, Bytes(16, 0x11))));
        ASSERT_TRUE(first);
        EXPECT_EQ(allBytes(*first), Ack);

        const auto second = feed(link, Stuff(DataBlock(0x8010, Bytes(16, 0x22))));
        ASSERT_TRUE(second);
        EXPECT_EQ(second->packet, 2u);
        EXPECT_EQ(allBytes(*second), c.answer) << second->note;
        EXPECT_EQ(second->pieces.size(), c.pieces) << second->note;
        // Two blocks of 16 bytes lie side by side, so the image is 32 bytes if the second was
        // taken and 16 if not.
        EXPECT_EQ(emulator.ReceivedImage().size(), c.taken ? 32u : 16u) << second->note;
        if (c.fault == Fault::Late) {
            EXPECT_EQ(second->pieces.front().delay, LinkTiming{}.lateDelay);
        }
        if (c.fault == Fault::Fragment) {
            EXPECT_EQ(second->pieces.back().delay, LinkTiming{}.fragmentPause);
        }
        // A repeat or noise goes out on its own, so that it holds back no later answer.
        const bool afterwards = c.fault == Fault::Double || c.fault == Fault::Noise;
        ASSERT_EQ(second->afterwards.size(), afterwards ? 1u : 0u) << second->note;
        if (afterwards) {
            EXPECT_EQ(second->afterwards.front().delay, c.fault == Fault::Double
                                                            ? LinkTiming{}.doubleGap
                                                            : LinkTiming{}.noiseDelay);
        }

        // The same block again fills the hole or overwrites itself, so the image is 32 bytes
        // either way. It counts as one resend in all cases, even where the second packet was
        // taken.
        const auto third = feed(link, Stuff(DataBlock(0x8010, Bytes(16, 0x22))));
        ASSERT_TRUE(third);
        EXPECT_EQ(allBytes(*third), Ack) << "after " << second->note;
        EXPECT_EQ(emulator.ReceivedImage().size(), 32u);
        EXPECT_EQ(link.Counters().packets, 3u);
        EXPECT_EQ(link.Counters().resends, 1u);
    }
}

TEST(StickLink, RejectAllCloseAfterAndApplicationMode)
{
    BootLoaderEmulator emulator;
    FaultPlan plan;
    // The close counts packets seen, not packets answered: the first arrives in application mode
    // and gets no answer, yet the third packet, only the second in download mode, closes the line.
    plan.closeAfter = 3;
    StickLink link(emulator, plan, LinkTiming{});
    const Bytes block = Stuff(DataBlock(0x8000, {1}));

    // Application mode: counted, unanswered.
    auto reaction = feed(link, block);
    ASSERT_TRUE(reaction);
    EXPECT_TRUE(reaction->pieces.empty());
    EXPECT_FALSE(reaction->closeLine);

    emulator.EnterDownloadMode();
    reaction = feed(link, block);
    EXPECT_FALSE(reaction->closeLine);
    reaction = feed(link, block);
    EXPECT_EQ(allBytes(*reaction), Ack);  // the last packet is still answered
    EXPECT_TRUE(reaction->closeLine);

    BootLoaderEmulator other;
    other.EnterDownloadMode();
    FaultPlan rejectAll;
    rejectAll.rejectAll = true;
    StickLink rejecting(other, rejectAll, LinkTiming{});
    // The block is valid and the emulator is in download mode, so the Nacks come from the plan
    // alone, and none of the five may reach the image.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(allBytes(*feed(rejecting, block)), Nack);
    EXPECT_EQ(rejecting.Counters().rejected, 5u);
    EXPECT_TRUE(other.ReceivedImage().empty());
}

TEST(StickLink, DelaysAnswersByLatencyAndFlashTime)
{
    BootLoaderEmulator emulator;
    emulator.EnterDownloadMode();
    FaultPlan plan;
    ASSERT_TRUE(plan.Add(Fault::Split, "2", nullptr));
    // The values are latency, flash time and the pause before the second half of a split answer.
    // The data block waits 5 + 40 = 45 ms.
    StickLink link(emulator, plan, LinkTiming{5ms, 40ms, 25ms});

    // A data block is written to flash before it is acknowledged; the reboot is not.
    EXPECT_EQ(feed(link, Stuff(DataBlock(0x8000, {1})))->pieces.at(0).delay, 45ms);
    const auto split = feed(link, Stuff(RebootPacket));
    ASSERT_EQ(split->pieces.size(), 2u);
    EXPECT_EQ(split->pieces[0].delay, 5ms);
    // This is 25 ms and not 30, so the latency is counted in the first piece only.
    EXPECT_EQ(split->pieces[1].delay, 25ms);
}

// --latency-spread: every answer waits the latency plus a random 0 to spread ms, spread
// over the whole range, and the same seed gives the same delays.
TEST(StickLink, SpreadsAnswerDelaysOverTheWholeRange)
{
    // Each call builds a new link and emulator, so the seed is all that differs between two runs.
    const auto delays = [](std::uint32_t seed) {
        BootLoaderEmulator emulator;
        emulator.EnterDownloadMode();
        LinkTiming timing;
        timing.latency = 2ms;
        timing.latencySpread = 30ms;
        timing.spreadSeed = seed;
        StickLink link(emulator, FaultPlan{}, timing);
        std::vector<std::chrono::milliseconds> seen;
        // Reboot packets add no flash time. Without a verified image the reboot is acknowledged
        // but download mode stays on, so all 300 packets get an answer and at(0) finds a piece.
        for (int i = 0; i < 300; ++i)
            seen.push_back(feed(link, Stuff(RebootPacket))->pieces.at(0).delay);
        return seen;
    };
    const auto seen = delays(7);
    const auto [shortest, longest] = std::minmax_element(seen.begin(), seen.end());
    // The delays are whole milliseconds from 2 + 0 to 2 + 30, which is 31 values. 300 draws give
    // nearly ten for each, enough for both ends to turn up, and the fixed seed makes the outcome
    // repeatable.
    EXPECT_EQ(*shortest, 2ms);
    EXPECT_EQ(*longest, 32ms);
    EXPECT_EQ(delays(7), seen);
    EXPECT_NE(delays(8), seen);
}

TEST(LinePacer, PacesABurstAt115200BaudWithoutDrift)
{
    const SimClock::time_point start{};
    LinePacer pacer(true);
    SimClock::time_point through{};
    // Every byte is ready at the same moment, so each has to queue behind the one before. A byte
    // takes 10 / 115200 s, or 86,805.55 ns; cutting that to 86,805 for each byte would end the
    // burst 6,400 ns early.
    for (int i = 0; i < 11520; ++i)
        through = pacer.Through(start);
    // 11520 bytes of 10 bits are exactly one second; per-byte rounding would be off by ms.
    EXPECT_EQ(through - start, std::chrono::seconds(1));

    // A byte that is ready after the line went idle starts a new burst.
    const auto later = start + 2s;
    // The burst ended at 1 s and this byte is ready at 2 s, so its time runs from 2 s and not from
    // the end of the burst.
    EXPECT_EQ(pacer.Through(later) - later, std::chrono::nanoseconds(86805));

    LinePacer unpaced(false);
    EXPECT_EQ(unpaced.Through(later), later);
}

TEST(SimOptions, ParsesTheContractAndRefusesNonsense)
{
    // Values are given both as "--name value" and as "--name=value", and both forms must work. The
    // final "--" ends the options and is no argument itself.
    std::vector<std::string> args{"varokey-stick-sim", "--download-mode", "--serial", "0123456789",
                                  "--firmware= FW-0099", "--short-form", "--latency", "7",
                                  "--flash-ms=12", "--no-pacing", "--reject", "3,5", "--silent=9",
                                  "--close-after", "40", "--once", "--socket", "s", "--report", "r",
                                  "--late", "4", "--late-ms=3300", "--double", "6,8", "--flood", "7",
                                  "--fragment", "10", "--noise", "11", "--noise-ms", "900",
                                  "-h", "-V", "--"};
    // The pointers lead into args and no null closes the list, so the parser has to go by the
    // count.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    SimOptions options;
    std::string error;
    ASSERT_TRUE(ParseSimOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) << error;
    EXPECT_TRUE(options.downloadMode);
    EXPECT_EQ(options.identity.serial, "0123456789");
    EXPECT_EQ(options.firmware, " FW-0099");
    EXPECT_TRUE(options.identity.shortForm);
    EXPECT_EQ(options.timing.latency, 7ms);
    EXPECT_EQ(options.timing.flashWrite, 12ms);
    EXPECT_FALSE(options.pacing);
    EXPECT_TRUE(options.faults.Has(Fault::Reject, 3));
    EXPECT_TRUE(options.faults.Has(Fault::Reject, 5));
    // "3,5" is a list of two packets and not a range, so 4 must stay out.
    EXPECT_FALSE(options.faults.Has(Fault::Reject, 4));
    EXPECT_TRUE(options.faults.Has(Fault::Silent, 9));
    EXPECT_EQ(options.faults.closeAfter, 40u);
    EXPECT_TRUE(options.once);
    EXPECT_EQ(options.socketPath, "s");
    EXPECT_EQ(options.reportFile, "r");
    EXPECT_TRUE(options.faults.Has(Fault::Late, 4));
    EXPECT_EQ(options.timing.lateDelay, 3300ms);
    EXPECT_TRUE(options.faults.Has(Fault::Double, 8));
    EXPECT_TRUE(options.faults.Has(Fault::Flood, 7));
    EXPECT_TRUE(options.faults.Has(Fault::Fragment, 10));
    EXPECT_TRUE(options.faults.Has(Fault::Noise, 11));
    EXPECT_EQ(options.timing.noiseDelay, 900ms);
    EXPECT_TRUE(options.help);
    EXPECT_TRUE(options.version);

    // Each usage error names what is wrong; the program adds "; try --help".
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad{
        {{"--serial", "123"}, "--serial takes 10 printable ASCII characters"},
        {{"--firmware", " FW-01120"}, "--firmware takes 8"},
        {{"--reject", "1,,2"}, "--reject: \"\" is not a packet number"},
        {{"--reject", "0"}, "--reject: \"0\""},
        {{"--garble", "x"}, "--garble: \"x\""},
        {{"--latency", "-1"}, "--latency takes milliseconds"},
        {{"--late-ms=x"}, "--late-ms takes milliseconds"},
        {{"--close-after", "0"}, "--close-after takes a number"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"--once=1"}, "--once takes no value"},
        {{"--report"}, "--report needs a value"},
        {{"--once", "extra"}, "unexpected argument \"extra\""},
        {{"--", "--once"}, "unexpected argument \"--once\""},
    };
    // The pair is copied, so the program name can be put in front although the table is const. The
    // option that failed is then b[1].
    for (auto [b, message] : bad) {
        b.insert(b.begin(), "varokey-stick-sim");
        std::vector<char*> bargv;
        for (auto& a : b)
            bargv.push_back(a.data());
        // New options and a cleared error for each case, so an earlier message cannot make a later
        // case pass.
        SimOptions rejected;
        error.clear();
        EXPECT_FALSE(ParseSimOptions(static_cast<int>(bargv.size()), bargv.data(), &rejected, &error))
            << b[1];
        // rfind with position 0 matches only at the start of the message, so the text after it is
        // free to differ.
        EXPECT_EQ(error.rfind(message, 0), 0u) << b[1] << ": " << error;
    }
}
