// The one sentence after "Fehler": what happened, with the numbers that tell it apart,
// and the usual fix, for each way a run fails.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/failure_reason.h"

namespace {

struct Case {
    const char* name;
    RunFailure failure;
    std::vector<std::string> mentions;
};

TEST(FailureReason, EachKindSaysWhatHappenedAndTheUsualFix)
{
    const Case cases[] = {
        {"no answer", {RunFailureKind::eNoAnswer, 0, 17, 4, ""},
         {"packet 17 of 123", "4 time-outs", "download mode", "another converter"}},
        {"refusals", {RunFailureKind::eTooManyRejects, 0, 122, 0, ""},
         {"packet 122 of 123", "refused", "USB cable"}},
        {"line lost, the backend's words win",
         {RunFailureKind::eLineLost, 0, 60, 0, "Lost the connection on the serial port /dev/ttyUSB0"},
         {"/dev/ttyUSB0"}},
        {"line lost without words", {RunFailureKind::eLineLost, 0, 60, 0, ""},
         {"packet 60 of 123", "unplugged", "Plug it in again"}},
        {"open failed, the backend's words win",
         {RunFailureKind::eOpenFailed, -1, 0, 0, "Cannot open the serial port /dev/ttyUSB3: busy"},
         {"/dev/ttyUSB3"}},
        {"open failed at a line setting", {RunFailureKind::eOpenFailed, -3, 0, 0, ""},
         {"115200 baud", "--port", "no other program holds the port"}},
        {"answers out of turn", {RunFailureKind::eAnswerMismatch, 0, 5, 0, ""},
         {"packet 5 of 123", "boot loader"}},
        {"stopped", {RunFailureKind::eStopped, 0, 30, 0, ""},
         {"packet 30 of 123", "boot loader", "run the update again"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sentence = Describe_RunFailure(c.failure);
        EXPECT_EQ(sentence.find('\n'), std::string::npos) << sentence;
        for (const auto& part : c.mentions)
            EXPECT_NE(sentence.find(part), std::string::npos) << part << " in: " << sentence;
    }
    EXPECT_TRUE(Describe_RunFailure(RunFailure{}).empty());
}

}  // namespace
