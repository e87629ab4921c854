// What the front ends say after a run, from flow/: the paragraphs below a window's
// controls (each said once, in order), the advice after reading the stick again for the
// terminal and for a window, and the retry notice that stands until the run goes on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/run_outcome_text.h"

namespace {

bool contains(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

TEST(RunOutcomeText, ParagraphsSayEachThingOnceInOrder)
{
    // A lost line: the backend's words are the reason, and the same diagnostic is not said
    // twice; another diagnostic of the run follows it.
    UpdateOutcome lost;
    lost.failure = {RunFailureKind::eLineLost, 0, 60, 0, "Lost the connection on /dev/ttyUSB0."};
    const std::vector<std::string> diagnostics{"Lost the connection on /dev/ttyUSB0.",
                                               "The update was not added to the history."};
    EXPECT_EQ(Outcome_Paragraphs(lost, diagnostics, ReadAgainBy::eLogoClick),
              (std::vector<std::string>{"Lost the connection on /dev/ttyUSB0.",
                                        "The update was not added to the history."}));

    // A success says what the stick reports now, and nothing of the run's diagnostics.
    UpdateOutcome done;
    done.done = true;
    done.after = {StickReading::eNewFirmware, " FW-0112"};
    EXPECT_EQ(Outcome_Paragraphs(done, diagnostics, ReadAgainBy::eLogoClick),
              (std::vector<std::string>{"The stick now reports the new firmware: FW-0112"}));

    // The restart unanswered after the verified image: the reason, then the reading.
    UpdateOutcome rebooted;
    rebooted.failure = {RunFailureKind::eNoAnswer, 0, 123, 4, ""};
    rebooted.after = {StickReading::eOtherFirmware, " FW-0111"};
    const auto paragraphs = Outcome_Paragraphs(rebooted, {}, ReadAgainBy::eLogoClick);
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_TRUE(contains(paragraphs[0], "did not answer the command to restart")) << paragraphs[0];
    EXPECT_TRUE(contains(paragraphs[1], "reports the firmware FW-0111, not the new FW-0112"))
        << paragraphs[1];
}

TEST(RunOutcomeText, TheAdviceAfterAReadingFitsTheFrontEnd)
{
    struct Case {
        StickReading result;
        const char* terminal;  // in the terminal's line
        const char* window;    // in the window's
    } const cases[] = {
        {StickReading::eNotAttempted, nullptr, nullptr},
        {StickReading::eNewFirmware, "now reports the new firmware", "now reports the new firmware"},
        {StickReading::eOtherFirmware, "check with --info", "click the logo"},
        {StickReading::eNotRead, "within 10 s; check it with --info", "within 10 s; click the logo"},
        {StickReading::eNoLibrary, "library is not loaded", "library is not loaded"},
        {StickReading::eOtherStick,
         "serial number #0123456789, the one that answers has #9999999999 (firmware FW-0111)."
         " Leave only the VARO-Adapter with the VARO-Key that was written plugged in and "
         "check it with --info",
         "serial number #0123456789, the one that answers has #9999999999 (firmware FW-0111)."
         " Leave only the VARO-Adapter with the VARO-Key that was written plugged in and "
         "click the logo"},
    };
    for (const auto& c : cases) {
        const AfterReading reading{c.result, " FW-0111", "#9999999999", "#0123456789"};
        const std::string terminal = Describe_AfterReading(reading, ReadAgainBy::eInfoOption);
        const std::string window = Describe_AfterReading(reading, ReadAgainBy::eLogoClick);
        if (!c.terminal) {
            EXPECT_TRUE(terminal.empty() && window.empty());
            continue;
        }
        EXPECT_TRUE(contains(terminal, c.terminal)) << terminal;
        EXPECT_TRUE(contains(window, c.window)) << window;
        EXPECT_FALSE(contains(window, "--")) << "a window's user has no command line: " << window;
    }
}

TEST(RunOutcomeText, TheRetryNoticeStandsUntilTheRunGoesOn)
{
    RetryNotice notice;
    EXPECT_FALSE(notice.Ends_AtStatus()) << "nothing stood";
    EXPECT_TRUE(contains(notice.Note(5, 1, 3), "No answer to packet 5 of 123"));
    EXPECT_FALSE(notice.Ends_AtProgress(4, 4)) << "the bar did not move";
    EXPECT_TRUE(notice.Ends_AtProgress(4, 5));
    EXPECT_FALSE(notice.Ends_AtProgress(5, 6)) << "taken away once";
    (void)notice.Note(9, 2, 3);
    EXPECT_TRUE(notice.Ends_AtStatus());
}

}  // namespace
