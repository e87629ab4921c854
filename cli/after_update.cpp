/*
 * Polls the stick after an update until it reports the new firmware, time runs out or a stop is
 * requested, then words the result for the user. The reading passes from the first function to the
 * second by value, so the two share no state.
 */
#include "after_update.h"

#include <thread>

#include "flow/update_flow.h"
#include "i18n/translate.h"
#include "transfer/firmware_payload.h"
#include "transfer/run_failure.h"

// The first query comes before any time check, so even a zero limit asks once.
AfterUpdateReading Read_StickAfterUpdate(std::chrono::milliseconds limit,
                                         std::chrono::milliseconds interval)
{
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps the deadline fixed when the system time is changed.
    const auto end = Clock::now() + limit;
    AfterUpdateReading reading;
    for (;;) {
        std::string firmware;
        switch (Read_StickFirmware(&firmware)) {
        case StickReading::NewFirmware:
            reading.result = AfterUpdate::NewFirmware;
            reading.firmwareText = firmware;
            return reading;
        case StickReading::OtherFirmware:
            // A stick still starting may report its old record for a moment: ask again.
            reading.result = AfterUpdate::OtherFirmware;
            // Kept across rounds: if later queries give NotRead, the result stays OtherFirmware
            // with this text.
            reading.firmwareText = firmware;
            break;
        case StickReading::NotRead:
            break;
        }
        // Ctrl+C while waiting ends the wait.
        if (Clock::now() + interval > end || Run_StopRequested())
            return reading;
        std::this_thread::sleep_for(interval);
    }
}

// The limit serves only the NotRead text, cut to whole seconds: 1500 ms prints as 1.
void Print_AfterUpdate(std::FILE* out, const AfterUpdateReading& reading,
                       std::chrono::milliseconds limit)
{
    switch (reading.result) {
    case AfterUpdate::NewFirmware:
        std::fprintf(out, Tr("The stick now reports the new firmware:%s\n"),
                     reading.firmwareText.c_str());
        break;
    case AfterUpdate::OtherFirmware:
        std::fprintf(out,
                     Tr("The stick reports the firmware%s, not the new%s. Unplug the "
                        "VARO-Key, plug it in again and check with --info.\n"),
                     reading.firmwareText.c_str(), FirmwareVersion);
        break;
    case AfterUpdate::NotRead:
        std::fprintf(out,
                     Tr("The stick could not be read again within %d s; check it with --info "
                        "once it has restarted.\n"),
                     static_cast<int>(limit.count() / 1000));
        break;
    }
    std::fflush(out);
}
