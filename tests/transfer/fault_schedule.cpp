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
    }
    return "?";
}

bool CostsATimeout(Fault f)
{
    return f == Fault::Silent || f == Fault::Late;
}

Outcome RunWith(const Schedule& schedule)
{
    ScriptedBootLoader line;
    BootLoaderEmulator bootLoader;
    bootLoader.EnterDownloadMode();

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
            case Fault::FlipBit:
                if (!packet.empty())
                    packet[packet.size() / 2] ^= 0x10;
                break;
            default: break;
            }
        }
        const auto outcome = bootLoader.HandlePacket(packet);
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
        case Fault::Repeat: {
            Answer twice = Raw(wire);
            twice.again = wire;
            twice.againAfterMs = planned->second.repeatAfterMs;
            twice.againOutOfOrder = true;
            return twice;
        }
        case Fault::Split: return Raw(wire, 0, 6);
        case Fault::Padded: return Raw({0x00, *outcome.answer, 0x01, 0x07, 0x55});
        default: return Raw(wire);
        }
    };
    Run_Update();

    const auto image = bootLoader.ReceivedImage();
    const bool holdsImage = image.size() == FirmwareImageSize &&
                            std::equal(image.begin(), image.end(), FirmwareImage);
    const int frames = static_cast<int>(line.frames.size());
    const int timeoutFaults = static_cast<int>(
        std::count_if(schedule.begin(), schedule.end(), [&](const auto& e) {
            return e.first <= frames && CostsATimeout(e.second.fault);
        }));
    return {DownloadState == eStateDone, holdsImage && bootLoader.HeaderVerified(),
            bootLoader.Booted(), frames, timeoutFaults};
}

std::string Describe(const Schedule& schedule)
{
    std::string text;
    for (const auto& [frame, f] : schedule)
        text += " " + std::string(Name(f.fault)) + "@" + std::to_string(frame) +
                (f.fault == Fault::Late ? "+" + std::to_string(f.lateMs) + "ms" : "") +
                (f.fault == Fault::Double ? "/" + std::to_string(f.doubleGapMs) + "ms" : "") +
                (f.fault == Fault::Repeat ? "/" + std::to_string(f.repeatAfterMs) + "ms" : "");
    return text;
}
