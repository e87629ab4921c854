// The history of updates: where it lives, what a line keeps, and that writing it never
// fails a run.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// A full disk (here: a file size limit just past the first line) takes the record whole
// or not at all, and the reason given is the system's for the write, not a stale one.
TEST_F(StateHome, AShortWriteIsTakenBackAndItsRealReasonReported)
{
    UpdateRecord first{"2026-01-01T00:00:00Z", "/dev/ttyUSB0", "#1", " FW-0111", " FW-0112", true, ""};
    ASSERT_TRUE(Append_UpdateHistory(first));
    const auto sizeAfterFirst = fs::file_size(UpdateHistory_Path());

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit tight = saved;
    tight.rlim_cur = sizeAfterFirst + 25;  // room for 25 bytes of the next line
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    UpdateRecord second = first;
    second.reason = std::string(200, 'x');
    second.succeeded = false;
    const bool written = Append_UpdateHistory(second);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(fs::file_size(UpdateHistory_Path()), sizeAfterFirst) << "a fragment was left";
    EXPECT_NE(diagnostics_.find(std::strerror(EFBIG)), std::string::npos) << diagnostics_;
    EXPECT_EQ(diagnostics_.find(std::strerror(EEXIST)), std::string::npos) << diagnostics_;

    // The next record is a line of its own.
    ASSERT_TRUE(Append_UpdateHistory(first));
    EXPECT_EQ(Read_UpdateHistory(UpdateHistory_Path()).size(), 2u);
}

TEST_F(StateHome, NoPlaceForTheHistoryIsSaid)
{
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    unsetenv("XDG_STATE_HOME");
    unsetenv("HOME");
    EXPECT_FALSE(Append_UpdateHistory(UpdateRecord{}));
    if (!savedHome.empty())
        setenv("HOME", savedHome.c_str(), 1);
    EXPECT_NE(diagnostics_.find("neither XDG_STATE_HOME nor HOME"), std::string::npos)
        << diagnostics_;
}

// What came from the command line or the stick cannot act on a terminal when the history
// is shown, nor split a line; the virtual stick's runs are marked.
TEST_F(StateHome, FieldsAreKeptHarmlessAndVirtualRunsMarked)
{
    UpdateRecord record{"", "\x1b[2J/dev/tty\x9b" "USB0", "#1\x07", " FW-0111", " FW-0112", true, ""};
    record.virtualStick = true;
    ASSERT_TRUE(Append_UpdateHistory(record));
    std::ifstream in(UpdateHistory_Path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char c : text)
        EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    const auto records = Read_UpdateHistory(UpdateHistory_Path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].port, "?[2J/dev/tty?USB0");
    EXPECT_TRUE(records[0].virtualStick);
    EXPECT_NE(UpdateRecord_ToJson(records[0]).find("\"virtual\":true"), std::string::npos);
}

// Lines are read one at a time: a line far longer than any of ours and a last line cut
// short (no line break) are skipped, the records around them kept.
TEST_F(StateHome, ReadingSkipsOverlongAndUnfinishedLines)
{
    fs::create_directories(folder_ / "varokeyupdate");
    UpdateRecord record{"2026-01-01T00:00:00Z", "/dev/ttyUSB0", "#1", "", " FW-0112", true, ""};
    {
        std::ofstream out(UpdateHistory_Path());
        out << UpdateRecord_ToLine(record) << '\n'
            << std::string(200000, 'a') << '\t' << UpdateRecord_ToLine(record) << '\n'
            << UpdateRecord_ToLine(record) << '\n'
            << UpdateRecord_ToLine(record);
    }
    EXPECT_EQ(Read_UpdateHistory(UpdateHistory_Path()).size(), 2u);
}

// A file whose last line has no line break (a record cut short by another program, an
// editor's save): the next record is a line of its own, and is read back.
TEST_F(StateHome, ARecordAfterALineWithoutItsBreakIsALineOfItsOwn)
{
    fs::create_directories(folder_ / "varokeyupdate");
    UpdateRecord before{"2026-01-01T00:00:00Z", "/dev/ttyUSB0", "#1", " FW-0111", " FW-0112", true, ""};
    const std::string cut = UpdateRecord_ToLine(before).substr(0, 30);
    std::ofstream(UpdateHistory_Path()) << UpdateRecord_ToLine(before) << '\n' << cut;
    UpdateRecord next = before;
    next.time = "2026-01-02T00:00:00Z";
    ASSERT_TRUE(Append_UpdateHistory(next));
    ASSERT_TRUE(Append_UpdateHistory(next));

    std::ifstream in(UpdateHistory_Path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line = UpdateRecord_ToLine(next) + '\n';
    EXPECT_EQ(text, UpdateRecord_ToLine(before) + '\n' + cut + '\n' + line + line);
    const auto records = Read_UpdateHistory(UpdateHistory_Path());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].time, "2026-01-02T00:00:00Z");
}

}  // namespace
