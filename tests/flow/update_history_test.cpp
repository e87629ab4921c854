// The history of updates: where it lives, what a line keeps, and that writing it never
// fails a run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "flow/update_history.h"
#include "report/diagnostics.h"

namespace fs = std::filesystem;

namespace {

class StateHome : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::path(testing::TempDir()) / ("varokey-history-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        setenv("XDG_STATE_HOME", folder_.c_str(), 1);
        Set_DiagnosticSink([this](const std::string& message) { diagnostics_ += message; });
    }
    void TearDown() override
    {
        Set_DiagnosticSink(nullptr);
        fs::remove_all(folder_);
        unsetenv("XDG_STATE_HOME");
    }

    fs::path folder_;
    std::string diagnostics_;
};

TEST_F(StateHome, LinesAreAppendedAndReadBackWithTheirFields)
{
    EXPECT_EQ(UpdateHistory_Path(), (folder_ / "varokeyupdate" / "history").string());

    UpdateRecord failed{"", "/dev/ttyUSB0", "#4711000815", " FW-0111", " FW-0112", false,
                        "The boot loader did not answer packet 1 of 123;\tfix\nit"};
    UpdateRecord done{"2026-01-02T03:04:05Z", "/dev/pts/4", "", "", " FW-0112", true, ""};
    ASSERT_TRUE(Append_UpdateHistory(failed));
    ASSERT_TRUE(Append_UpdateHistory(done));

    const auto records = Read_UpdateHistory(UpdateHistory_Path());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].time.empty());  // stamped when appended
    EXPECT_EQ(records[0].port, "/dev/ttyUSB0");
    EXPECT_EQ(records[0].stickFirmware, " FW-0111");
    EXPECT_FALSE(records[0].succeeded);
    // Tabs and line breaks in a reason cannot split the line.
    EXPECT_EQ(records[0].reason, "The boot loader did not answer packet 1 of 123; fix it");
    EXPECT_EQ(records[1].time, "2026-01-02T03:04:05Z");
    EXPECT_TRUE(records[1].succeeded);
    EXPECT_EQ(fs::status(UpdateHistory_Path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StateHome, AHistoryThatCannotBeWrittenIsReportedAndIgnored)
{
    // A file where the folder should be.
    fs::create_directories(folder_);
    std::ofstream(folder_ / "varokeyupdate") << "not a folder";
    EXPECT_FALSE(Append_UpdateHistory(UpdateRecord{}));
    EXPECT_NE(diagnostics_.find("history"), std::string::npos) << diagnostics_;
}

TEST_F(StateHome, ARelativeStateHomeIsIgnoredForHome)
{
    setenv("XDG_STATE_HOME", "relative/state", 1);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        GTEST_SKIP() << "HOME is not an absolute path here";
    EXPECT_EQ(UpdateHistory_Path(), std::string(home) + "/.local/state/varokeyupdate/history");
}

}  // namespace
