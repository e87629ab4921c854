#pragma once
// The virtual stick's account of what it received, as JSON: packets, resends, the image
// it holds (size and CRC of the bytes received without a gap from 0x8000), the header it
// got and whether it matched, whether the stick booted, and the firmware it runs now; and
// the line settings the far end had when the last packet came (what a converter in front
// of the line, e.g. QEMU's, set from its computer's requests).

#include <string>

#include "boot_loader_emulator.h"
#include "stick_link.h"

namespace varokey::sim {

[[nodiscard]] std::string ReportJson(const BootLoaderEmulator& emulator,
                                     const LinkCounters& counters, bool lineClosed,
                                     const std::string& lineSettings = {});

}  // namespace varokey::sim
