#include "fault_schedule.h"

#include <algorithm>

#include "boot_loader_emulator.h"
#include "scripted_boot_loader.h"
#include "transfer/firmware_payload.h"
#include "transfer/update_run.h"

using varokey::sim::BootLoaderEmulator;

const char* Name(Fault f)
{
    switch (f) {
    case Fault::Silent: return "Silent";
    case Fault::Late: return "Late";
    case Fault::Double: return "Double";
    case Fault::Nack: return "Nack";
    case Fault::Unknown: return "Unknown";
    case Fault::Empty: return "Empty";
    case Fault::Split: return "Split";
    case Fault::Padded: return "Padded";
    case Fault::FlipBit: return "FlipBit";
    case Fault::Repeat: return "Repeat";
    case Fault::Fragment: return "Fragment";
    case Fault::FragmentNack: return "FragmentNack";
    case Fault::SlowNack: return "SlowNack";
    case Fault::Noise: return "Noise";
    case Fault::Stray: return "Stray";
    case Fault::LongAck: return "LongAck";
    case Fault::EscapedAck: return "EscapedAck";
    case Fault::Pause: return "Pause";
    }
    return "?";
}

bool CostsATimeout(Fault f)
{
    return f == Fault::Silent || f == Fault::Late || f == Fault::Pause;
}

namespace {

// The bytes a boot loader sends when an acknowledgement is cut short: its frame end (and
// here its answer byte's successor) never came.
const Bytes CutShortAck{0x00, 0x06};
constexpr std::uint32_t AfterFragmentMs = 10;

// `first`, then `second` after `gapMs`, both in the order of the answers.
Answer Then(Bytes first, Bytes second, std::uint32_t gapMs)
{
    Answer a = Raw(std::move(first));
    a.again = std::move(second);
    a.againAfterMs = gapMs;
    return a;
}

// The answer, and `extra` once more `afterMs` later, between whatever frames are on the
// line then.
Answer WithOutOfOrder(const Bytes& wire, Bytes extra, std::uint32_t afterMs, Extra kind)
{
    Answer a = Raw(wire);
    a.again = std::move(extra);
    a.againAfterMs = afterMs;
    a.againOutOfOrder = true;
    a.againIs = kind;
    return a;
}

// The size is tested first, so the indexing stays in range. Bytes 3 to 6 hold the address
// 0x00007F00, most significant byte first; data blocks start at 0x8000 and cannot match.
bool IsHeader(const Bytes& packet)
{
    return packet.size() == 267 && packet[3] == 0x00 && packet[4] == 0x00 && packet[5] == 0x7F &&
           packet[6] == 0x00;
}

}  // namespace

bool TookVerifiedImage(const BootLoaderEmulator& bootLoader)
{
    // The size comparison must come before std::equal, which reads as many bytes from
    // FirmwareImage as the received image has.
    const auto image = bootLoader.ReceivedImage();
    return bootLoader.HeaderVerified() && image.size() == FirmwareImageSize &&
           std::equal(image.begin(), image.end(), FirmwareImage);
}

Outcome RunWith(const Schedule& schedule)
{
    ScriptedBootLoader line;
    BootLoaderEmulator bootLoader;
    bootLoader.EnterDownloadMode();

    for (const auto& [frame, f] : schedule)
        if (f.fault == Fault::Pause)
            line.pauses[frame] = f.pause;
    const std::uint32_t start = line.now;
    std::size_t restartedAt = 0;  // frames received when the boot loader restarted; 0: never
    line.answer = [&](const ReceivedFrame& frame) -> Answer {
        const int number = static_cast<int>(line.frames.size());
        const auto planned = schedule.find(number);
        Bytes packet = frame.packet;
        if (planned != schedule.end()) {
            switch (planned->second.fault) {
            case Fault::Silent: return Silence();
            case Fault::Nack: return Nack();
            case Fault::Unknown: return Raw({0x00, 0x3F, 0x01});
            case Fault::Empty: return Raw({0x00, 0x01});
            case Fault::LongAck: return Raw({0x00, 0x06, 0x06, 0x01});
            case Fault::EscapedAck: return Raw({0x00, 0x06, 0x02, 0x03, 0x01});
            case Fault::FragmentNack: return Then(CutShortAck, {0x00, 0x07, 0x01}, AfterFragmentMs);
            case Fault::SlowNack: return Raw({0x00, 0x07, 0x01}, planned->second.slowNackMs);
            case Fault::FlipBit:
                if (!packet.empty())
                    packet[packet.size() / 2] ^= 0x10;
                break;
            default: break;
            }
        }
        const auto outcome = bootLoader.HandlePacket(packet);
        if (outcome.rebooted && bootLoader.Booted() && restartedAt == 0)
            restartedAt = line.frames.size();
        if (!outcome.answer)
            return Silence();  // booted: the application ignores the line
        const Bytes wire{0x00, *outcome.answer, 0x01};
        if (planned == schedule.end())
            return Raw(wire);
        switch (planned->second.fault) {
        case Fault::Late: return Raw(wire, planned->second.lateMs);
        case Fault::Double: {
            Answer twice = Raw(wire);
            twice.again = wire;
            twice.againAfterMs = planned->second.doubleGapMs;
            return twice;
        }
        case Fault::Repeat:
            return WithOutOfOrder(wire, wire, planned->second.repeatAfterMs, Extra::eRepeat);
        case Fault::Noise:
            return WithOutOfOrder(wire, {0x00}, planned->second.noiseAfterMs, Extra::eNoise);
        case Fault::Stray:
            return WithOutOfOrder(wire, {0x00, 0x06, 0x01}, planned->second.strayAfterMs,
                                  Extra::eStray);
        case Fault::Fragment: return Then(CutShortAck, wire, AfterFragmentMs);
        case Fault::Split: return Raw(wire, 0, 6);
        case Fault::Padded: return Raw({0x00, *outcome.answer, 0x01, 0x07, 0x55});
        default: return Raw(wire);
        }
    };
    const RunOutcome run = Run_Update();

    // A header frame taken for accepted (the reboot came next) without its own answer read,
    // and a stray on the line between the two.
    bool strayForTheHeader = false;
    for (std::size_t i = 0; i + 1 < line.frames.size(); ++i) {
        const ReceivedFrame& header = line.frames[i];
        const ReceivedFrame& next = line.frames[i + 1];
        if (!IsHeader(header.packet) || next.packet != Bytes{0x0A} || line.answerRead[i])
            continue;
        strayForTheHeader |= std::any_of(line.strays.begin(), line.strays.end(), [&](std::uint32_t t) {
            return t - header.tick <= next.tick - header.tick;
        });
    }

    const int frames = static_cast<int>(line.frames.size());
    const int timeoutFaults = static_cast<int>(
        std::count_if(schedule.begin(), schedule.end(), [&](const auto& e) {
            return e.first <= frames && CostsATimeout(e.second.fault);
        }));
    const bool headerAfterRestart =
        restartedAt > 0 && std::any_of(line.frames.begin() + static_cast<std::ptrdiff_t>(restartedAt),
                                       line.frames.end(),
                                       [](const ReceivedFrame& f) { return IsHeader(f.packet); });
    return {run.done, TookVerifiedImage(bootLoader),
            bootLoader.Booted(), frames, timeoutFaults, strayForTheHeader, headerAfterRestart,
            line.now - start};
}

std::string Describe(const Schedule& schedule)
{
    std::string text;
    for (const auto& [frame, f] : schedule) {
        const auto ms = [](std::uint32_t value) { return std::to_string(value) + "ms"; };
        text += " " + std::string(Name(f.fault)) + "@" + std::to_string(frame);
        switch (f.fault) {
        case Fault::Late: text += "+" + ms(f.lateMs); break;
        case Fault::SlowNack: text += "+" + ms(f.slowNackMs); break;
        case Fault::Double: text += "/" + ms(f.doubleGapMs); break;
        case Fault::Repeat: text += "/" + ms(f.repeatAfterMs); break;
        case Fault::Noise: text += "/" + ms(f.noiseAfterMs); break;
        case Fault::Stray: text += "/" + ms(f.strayAfterMs); break;
        case Fault::Pause: {
            static const char* const at[] = {"in-send", "after-send", "after-answer", "later"};
            text += ":" + std::string(at[static_cast<int>(f.pause.at)]) +
                    (f.pause.at == PauseAt::eLater ? "+" + ms(f.pause.afterMs) : "") + "/" +
                    ms(f.pause.ms);
            break;
        }
        default: break;
        }
    }
    return text;
}
