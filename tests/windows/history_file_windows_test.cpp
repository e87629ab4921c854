// The history of updates on Windows: under %LOCALAPPDATA%\VAROKeyUpdate, appended whole,
// and a history that cannot be written reported without failing the run.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "flow/update_history.h"
#include "report/diagnostics.h"

namespace fs = std::filesystem;

namespace {

// Each test runs against its own empty folder, set as this process's LOCALAPPDATA, and gathers
// every diagnostic in one string, so a test can tell a silent append from a reported failure.
class LocalAppData : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps runs at the same time apart, and the last letter puts a non-ASCII
        // character into the path the history has to be written under.
        folder_ = fs::path(testing::TempDir()) /
                  ("varokey-history-" + std::to_string(GetCurrentProcessId()) + "-\u00e4");
        // A run that ended before TearDown can leave a folder with the same process id; remove_all
        // does not mind when there is none.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // This changes the Win32 environment of the process, not the copy that the C runtime's
        // getenv reads.
        SetEnvironmentVariableW(L"LOCALAPPDATA", folder_.wstring().c_str());
        Set_DiagnosticSink([this](const std::string& message) { diagnostics_ += message; });
    }
    void TearDown() override
    {
        // The sink holds this fixture's pointer, so it has to go before the fixture is destroyed.
        Set_DiagnosticSink(nullptr);
        fs::remove_all(folder_);
    }

    fs::path folder_;
    std::string diagnostics_;
};

TEST_F(LocalAppData, LinesAreAppendedUnderTheUsersLocalAppData)
{
    const fs::path expected = folder_ / "VAROKeyUpdate" / "history";
    // The path comes back as UTF-8; u8path decodes it as such, where a plain fs::path would take
    // the bytes in the native narrow encoding.
    EXPECT_EQ(fs::u8path(UpdateHistory_Path()), expected);

    // Two fields do not come back as given: the empty time is filled in, and the tab in the reason
    // is read back as a space.
    ASSERT_TRUE(Append_UpdateHistory({"", "COM5", "#4711000815", " FW-0111", " FW-0112", false,
                                      "lost\tline"}));
    ASSERT_TRUE(Append_UpdateHistory({"2026-01-02T03:04:05Z", "COM5", "", "", " FW-0112", true, ""}));

    std::ifstream in(expected);
    std::string first, second;
    ASSERT_TRUE(std::getline(in, first) && std::getline(in, second));
    UpdateRecord failed, done;
    ASSERT_TRUE(UpdateRecord_FromLine(first, &failed)) << first;
    ASSERT_TRUE(UpdateRecord_FromLine(second, &done)) << second;
    // A stamp such as 2026-01-02T03:04:05Z has 10 + 1 + 8 + 1 = 20 characters.
    EXPECT_EQ(failed.time.size(), 20u) << failed.time;  // stamped when appended, in UTC
    EXPECT_EQ(failed.port, "COM5");
    EXPECT_EQ(failed.reason, "lost line");
    EXPECT_TRUE(done.succeeded);
    EXPECT_TRUE(diagnostics_.empty()) << diagnostics_;
}

// A last line without its line break (cut short by another program): the next record is
// a line of its own, and is read back.
TEST_F(LocalAppData, ARecordAfterALineWithoutItsBreakIsALineOfItsOwn)
{
    const fs::path history = folder_ / "VAROKeyUpdate" / "history";
    fs::create_directories(history.parent_path());
    UpdateRecord before{"2026-01-01T00:00:00Z", "COM5", "#1", " FW-0111", " FW-0112", true, ""};
    const std::string cut = UpdateRecord_ToLine(before).substr(0, 30);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // append opens it. Binary mode keeps the line break a single byte.
    std::ofstream(history, std::ios::binary) << UpdateRecord_ToLine(before) << '\n' << cut;
    UpdateRecord next = before;
    next.time = "2026-01-02T00:00:00Z";
    ASSERT_TRUE(Append_UpdateHistory(next));
    // The second append finds a file that does end in a line break, and must not put an empty line
    // in between.
    ASSERT_TRUE(Append_UpdateHistory(next));

    std::ifstream in(history, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line = UpdateRecord_ToLine(next) + '\n';
    // The missing break is added once, after the cut line, which itself stays as it was.
    EXPECT_EQ(text, UpdateRecord_ToLine(before) + '\n' + cut + '\n' + line + line);
    EXPECT_TRUE(diagnostics_.empty()) << diagnostics_;
}

TEST_F(LocalAppData, AHistoryThatCannotBeWrittenIsReportedWithWindowsReason)
{
    // A file that has the folder's name keeps the folder from being created, so the append has
    // nowhere to write.
    std::ofstream(folder_ / "VAROKeyUpdate") << "a file where the folder should be";
    EXPECT_FALSE(Append_UpdateHistory(UpdateRecord{}));
    EXPECT_NE(diagnostics_.find("history"), std::string::npos) << diagnostics_;
    EXPECT_NE(diagnostics_.find("(error "), std::string::npos) << diagnostics_;
}

// A full disk, made by the file-size limit the test's runner sets for this process
// (file_size_limit.py): the line that does not fit is taken back whole, and the next one
// that fits is appended clean.
TEST_F(LocalAppData, AShortWriteIsTakenBackAndTheNextLineIsWhole)
{
    char limitText[32];
    if (!GetEnvironmentVariableA("VAROKEY_TEST_FILE_SIZE_LIMIT", limitText, sizeof limitText))
        GTEST_SKIP() << "runs only under a file-size limit (win_history_short_write)";
    const std::uintmax_t limit = std::stoull(limitText);
    const fs::path history = fs::u8path(UpdateHistory_Path());
    fs::create_directories(history.parent_path());
    // With its line break the first line leaves exactly 120 bytes free: for a limit of 4096 it is
    // 3975 letters, a file of 3976 bytes. The limit must be at least 121, or the unsigned
    // subtraction wraps.
    const std::string earlier(limit - 120 - 1, 'x');
    std::ofstream(history, std::ios::binary) << earlier << '\n';

    // The reason alone, at 300 characters, is longer than the 120 bytes left, so the write runs
    // into the limit.
    UpdateRecord tooLong{"", "COM5", "#4711000815", " FW-0111", " FW-0112", false,
                         std::string(300, 'r')};
    EXPECT_FALSE(Append_UpdateHistory(tooLong));
    // The same size as before the append means that no piece of the long line is left for the next
    // record to follow.
    EXPECT_EQ(fs::file_size(history), limit - 120) << "the part written was not taken back";
    EXPECT_NE(diagnostics_.find("history"), std::string::npos) << diagnostics_;

    ASSERT_TRUE(Append_UpdateHistory({"", "COM5", "", "", " FW-0112", true, ""})) << diagnostics_;
    std::ifstream in(history, std::ios::binary);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, earlier);
    ASSERT_TRUE(std::getline(in, line));
    UpdateRecord done;
    EXPECT_TRUE(UpdateRecord_FromLine(line, &done)) << line;
    EXPECT_TRUE(done.succeeded);
    EXPECT_FALSE(std::getline(in, line)) << "more than one line after: " << line;
}

// This test does without the fixture, since it needs the variable absent, and puts the caller's
// value back itself.
TEST(HistoryWithoutLocalAppData, IsLeftOut)
{
    wchar_t saved[1024];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 1024);
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(UpdateHistory_Path(), "");
    EXPECT_FALSE(Append_UpdateHistory(UpdateRecord{}));
    // A length of 0 means there was no value to put back, so the variable stays removed.
    if (length)
        SetEnvironmentVariableW(L"LOCALAPPDATA", saved);
}

}  // namespace
