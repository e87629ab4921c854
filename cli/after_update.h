#pragma once
// After "Datentransfer abgeschlossen": read the stick again, waiting a bounded time for it
// to come back from its reboot, and tell whether it now reports the built-in firmware. A
// stick that cannot be read again does not turn the success into a failure.

#include <chrono>
#include <cstdio>
#include <string>

enum class AfterUpdate { NewFirmware, OtherFirmware, NotRead };

struct AfterUpdateReading {
    AfterUpdate result = AfterUpdate::NotRead;
    std::string firmwareText;  // what the stick reports, UTF-8
};

// Asks the stick library every `interval` until the stick reports the built-in firmware
// or `limit` has passed.
[[nodiscard]] AfterUpdateReading Read_StickAfterUpdate(std::chrono::milliseconds limit,
                                                       std::chrono::milliseconds interval);

// One line on `out` about the reading.
void Print_AfterUpdate(std::FILE* out, const AfterUpdateReading& reading,
                       std::chrono::milliseconds limit);
