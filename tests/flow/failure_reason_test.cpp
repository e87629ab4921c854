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
        {"never answered", {RunFailureKind::eNoAnswer, 0, 1, 4, ""},
         {"never answered", "packet 1 of 123", "4 time-outs", "download mode", "another converter"}},
        // Time-outs at packets 10, 40, 80 and 100 of a run: 96 had been accepted.
        {"stopped answering", {RunFailureKind::eNoAnswer, 0, 97, 4, ""},
         {"accepted 96 of 123", "packet 97", "4 time-outs", "power", "cable"}},
        {"the reboot unanswered", {RunFailureKind::eNoAnswer, 0, 123, 4, ""},
         {"whole image and its header", "verified firmware", "restart", "plug it in again"}},
        {"a block refused", {RunFailureKind::eTooManyRejects, 0, 40, 0, ""},
         {"data block 40 of 121", "refused", "USB cable"}},
        {"the header refused", {RunFailureKind::eTooManyRejects, 0, 122, 0, ""},
         {"firmware header", "packet 122 of 123", "check of the whole image"}},
        {"the reboot refused", {RunFailureKind::eTooManyRejects, 0, 123, 0, ""},
         {"verified firmware", "refused the command to restart"}},
        {"garbage instead of answers", {RunFailureKind::eTooManyRejects, 0, 40, 0, "", true},
         {"garbage", "packet 40 of 123", "11 times", "--port", "cable"}},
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
        // The header went again after a reboot command: the stick may have restarted.
        {"answers out of turn after the restart command",
         {RunFailureKind::eAnswerMismatch, 0, 122, 0, "", false, true},
         {"packet 122 of 123", "may have restarted", "check what it reports"}},
        {"stopped", {RunFailureKind::eStopped, 0, 30, 0, ""},
         {"packet 30 of 123", "boot loader", "run the update again"}},
        {"stopped before the first packet", {RunFailureKind::eStopped, 0, 0, 0, ""},
         {"before anything was written"}},
        // The stop came while the run waited for the reboot's answer: the stick may have
        // restarted already, so "stays in its boot loader" would be wrong.
        {"stopped during the reboot wait", {RunFailureKind::eStopped, 0, 123, 0, ""},
         {"may already have restarted", "verified firmware"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sentence = Describe_RunFailure(c.failure);
        EXPECT_EQ(sentence.find('\n'), std::string::npos) << sentence;
        for (const auto& part : c.mentions)
            EXPECT_NE(sentence.find(part), std::string::npos) << part << " in: " << sentence;
    }
    EXPECT_TRUE(Describe_RunFailure(RunFailure{}).empty());
    EXPECT_EQ(Describe_RunFailure({RunFailureKind::eStopped, 0, 123, 0, ""}).find("stays in its"),
              std::string::npos);
    EXPECT_EQ(Describe_RunFailure({RunFailureKind::eAnswerMismatch, 0, 122, 0, "", false, true})
                  .find("stays in its"),
              std::string::npos);
}

// The case names scripts read, and which failures leave the whole image in the boot loader
// (the front ends then read the stick again).
TEST(FailureReason, CasesAndTheCompleteImage)
{
    const struct {
        RunFailure failure;
        const char* name;
        bool imageComplete;
    } cases[] = {
        {{RunFailureKind::eNoAnswer, 0, 1, 4, ""}, "never_answered", false},
        {{RunFailureKind::eNoAnswer, 0, 2, 4, ""}, "stopped_answering", false},
        {{RunFailureKind::eNoAnswer, 0, 122, 4, ""}, "stopped_answering", false},
        {{RunFailureKind::eNoAnswer, 0, 123, 4, ""}, "reboot_unanswered", true},
        {{RunFailureKind::eTooManyRejects, 0, 121, 0, ""}, "block_refused", false},
        {{RunFailureKind::eTooManyRejects, 0, 122, 0, ""}, "header_refused", false},
        {{RunFailureKind::eTooManyRejects, 0, 123, 0, ""}, "reboot_refused", true},
        {{RunFailureKind::eTooManyRejects, 0, 122, 0, "", true}, "garbled_answers", false},
        {{RunFailureKind::eStopped, 0, 0, 0, ""}, "stopped_before_writing", false},
        {{RunFailureKind::eStopped, 0, 122, 0, ""}, "stopped", false},
        {{RunFailureKind::eStopped, 0, 123, 0, ""}, "stopped_after_reboot", true},
        {{RunFailureKind::eLineLost, 0, 123, 0, ""}, "line_lost", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(FailureCase_Name(Classify_RunFailure(c.failure)), c.name);
        EXPECT_EQ(Failure_ImageComplete(c.failure), c.imageComplete);
    }
}

// The notice while the run retries names the packet and the allowance.
TEST(FailureReason, TheRetryNoticeNamesThePacket)
{
    const std::string text = Describe_Retry(41, 2, 3);
    EXPECT_NE(text.find("packet 41 of 123"), std::string::npos) << text;
    EXPECT_NE(text.find("time-out 2 of the 3"), std::string::npos) << text;
    EXPECT_NE(Describe_DownloadModeFailure(-5, true).find("-5"), std::string::npos);
    EXPECT_NE(Describe_DownloadModeFailure(-1, false).find("not loaded"), std::string::npos);
}

}  // namespace
