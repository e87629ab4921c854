/*
 * Turns bytes from the updater into timed answers. Each byte goes to the frame decoder; a finished
 * frame is counted, compared with the one before, and then either withheld by a fault or handed to
 * the boot loader emulator. The answer byte is stuffed into a frame, which the timing faults cut
 * into pieces, delay or repeat. Nothing is sent or waited for here: the caller gets the bytes with
 * their delays and does the scheduling. Faults are looked up by packet number, so the counter has
 * to move exactly once per frame.
 */
#include "stick_link.h"

namespace varokey::sim {

// The emulator is held by reference and must outlive the link. The seed makes a run's random
// delays repeatable for the same packets.
StickLink::StickLink(BootLoaderEmulator& emulator, FaultPlan plan, LinkTiming timing)
    : emulator_(emulator), plan_(std::move(plan)), timing_(timing), spread_(timing.spreadSeed)
{
}

std::optional<LinkReaction> StickLink::Feed(std::uint8_t byte)
{
    auto frame = decoder_.Feed(byte);
    if (!frame)
        return std::nullopt;
    return react(std::move(*frame));
}

LinkReaction StickLink::react(ReceivedFrame frame)
{
    LinkReaction reaction;
    reaction.packet = ++counters_.packets;
    const std::uint32_t n = reaction.packet;
    // Without n > 1, an empty first frame would equal the still empty previous_ and count as a
    // resend.
    if (n > 1 && frame.packet == previous_)
        ++counters_.resends;
    // Kept before FlipBit can alter the frame, so resends are judged by what the updater sent.
    previous_ = frame.packet;
    // Set ahead of the early returns, so the line also closes after an unanswered packet.
    reaction.closeLine = plan_.closeAfter && n >= *plan_.closeAfter;

    // The stick's application ignores the line; faults are the boot loader's.
    if (!emulator_.InDownloadMode()) {
        reaction.note = "application mode: not answered";
        return reaction;
    }

    std::optional<std::uint8_t> answer;
    std::vector<std::uint8_t> wire;
    bool flashWrite = false;
    // Faults that stand for a packet the boot loader never took keep it away from the
    // emulator: a rejected or unanswered block must be sent again, or the image has a hole.
    if (plan_.Has(Fault::Silent, n)) {
        reaction.note = "silent";
        return reaction;
    }
    // Ten bits a byte make 11520 bytes a second at 115200 baud, so the default 20000 ms gives
    // 230400 bytes.
    if (plan_.Has(Fault::Flood, n)) {
        // A stuck converter or a boot loader gone wild: 0x00 bytes at line speed, no frame.
        const auto bytes = static_cast<std::size_t>(timing_.floodLength.count()) * 11520 / 1000;
        reaction.pieces.push_back({std::vector<std::uint8_t>(bytes, 0x00), timing_.latency});
        reaction.note = "flood of " + std::to_string(bytes) + " bytes";
        return reaction;
    }
    // Only the last branch of this chain reaches the emulator; the others answer in its place.
    if (plan_.rejectAll || plan_.Has(Fault::Reject, n)) {
        answer = BootLoaderEmulator::Nack;
        reaction.note = "rejected";
    } else if (plan_.Has(Fault::Empty, n)) {
        wire = {0x00, 0x01};
        reaction.note = "empty answer";
    } else if (plan_.Has(Fault::Garble, n)) {
        answer = GarbledAnswer;
        reaction.note = "garbled answer";
    } else {
        // Damages the middle byte, index 4 of 9, and leaves the verdict to the emulator.
        if (plan_.Has(Fault::FlipBit, n) && !frame.packet.empty()) {
            frame.packet[frame.packet.size() / 2] ^= 0x10;
            reaction.note = "bit flipped; ";
        }
        const PacketOutcome outcome = emulator_.HandleFrame(frame);
        answer = outcome.answer;
        flashWrite = outcome.flashWrite;
        reaction.rebooted = outcome.rebooted;
        reaction.note += outcome.reason;
    }
    if (answer) {
        wire = StuffFrame({*answer});
        if (*answer == BootLoaderEmulator::Nack)
            ++counters_.rejected;
    }
    if (plan_.Has(Fault::Pad, n)) {
        wire.insert(wire.end(), std::begin(PadBytes), std::end(PadBytes));
        reaction.note += reaction.note.empty() ? "padded" : "; padded";
    }
    // With no bytes to send, the timing faults below are skipped too, Noise and Double included.
    if (wire.empty())
        return reaction;

    auto delay = timing_.latency + (flashWrite ? timing_.flashWrite : std::chrono::milliseconds{0});
    if (timing_.latencySpread.count() > 0) {
        std::uniform_int_distribution<long> extra(0, timing_.latencySpread.count());
        delay += std::chrono::milliseconds(extra(spread_));
    }
    if (plan_.Has(Fault::Late, n)) {
        delay = timing_.lateDelay;
        reaction.note += reaction.note.empty() ? "late answer" : "; late answer";
    }
    if (plan_.Has(Fault::Fragment, n)) {
        // The start of an acknowledgement whose end was lost, then the real answer.
        reaction.pieces.push_back({{0x00, BootLoaderEmulator::Ack}, delay});
        // The fragment has used up the full delay; the answer waits only this pause after it.
        delay = timing_.fragmentPause;
        reaction.note += reaction.note.empty() ? "after a cut-short acknowledgement"
                                               : "; after a cut-short acknowledgement";
    }
    if (plan_.Has(Fault::Noise, n)) {
        reaction.afterwards.push_back({{0x00}, timing_.noiseDelay});
        reaction.note += (reaction.note.empty() ? "a lone 0x00 " : "; a lone 0x00 ") +
                         std::to_string(timing_.noiseDelay.count()) + " ms later";
    }
    // Copy first, then move: wire is empty afterwards. A doubled answer is never split, because
    // this branch returns.
    if (plan_.Has(Fault::Double, n)) {
        reaction.pieces.push_back({wire, delay});
        reaction.afterwards.push_back({std::move(wire), timing_.doubleGap});
        reaction.note += (reaction.note.empty() ? "answered twice, " : "; answered twice, ") +
                         std::to_string(timing_.doubleGap.count()) + " ms apart";
        return reaction;
    }
    if (plan_.Has(Fault::Split, n) && wire.size() > 1) {
        reaction.pieces.push_back({{wire.begin(), wire.begin() + 1}, delay});
        reaction.pieces.push_back({{wire.begin() + 1, wire.end()}, timing_.splitPause});
        reaction.note += reaction.note.empty() ? "split answer" : "; split answer";
    } else {
        reaction.pieces.push_back({std::move(wire), delay});
    }
    return reaction;
}

}  // namespace varokey::sim
