// The terminal program's exit status after an update, against the README's table of exit
// statuses: scripts branch on these numbers.

#include <gtest/gtest.h>

#include "cli/exit_status.h"

namespace {

// One row of the table: how the run ended, what reading the stick again found, whether the user
// stopped it, and the status that must come out.
struct ExitCase {
    const char* name;
    bool done;
    StickReading after;
    bool stopped;
    int status;
};

TEST(ExitStatus, EachOutcomeEndsWithTheReadmesStatus)
{
    // The rows fix an order of precedence. A stop gives 130 even when the update was done; a
    // failed update gives 1 whatever stick or firmware is read afterwards; only a done update lets
    // the reading decide, 3 for other firmware and 4 for another stick. A stick that could not be
    // read again still counts as success, 0.
    const ExitCase cases[] = {
        {"done, the stick reports the new firmware", true, StickReading::eNewFirmware, false, 0},
        {"done, the stick could not be read again", true, StickReading::eNotRead, false, 0},
        {"done, no stick library to read it", true, StickReading::eNoLibrary, false, 0},
        {"done, other firmware", true, StickReading::eOtherFirmware, false, 3},
        {"done, another stick", true, StickReading::eOtherStick, false, 4},
        {"Fehler", false, StickReading::eNotAttempted, false, 1},
        {"Fehler, another stick read again", false, StickReading::eOtherStick, false, 1},
        {"Fehler, other firmware read again", false, StickReading::eOtherFirmware, false, 1},
        {"stopped during the run", false, StickReading::eNotAttempted, true, 130},
        {"stopped while the stick was read again", true, StickReading::eNotRead, true, 130},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateOutcome outcome;
        outcome.ran = true;
        outcome.done = c.done;
        outcome.after.result = c.after;
        EXPECT_EQ(Update_ExitStatus(outcome, c.stopped), c.status);
    }
    // Here no run is marked as having taken place; the flow value alone has to lead to status 1.
    UpdateOutcome ended;
    ended.flow = FlowResult::EndProgram;  // Abbrechen at "Firmware-Update nicht initialisierbar"
    EXPECT_EQ(Update_ExitStatus(ended, false), 1);
}

}  // namespace
