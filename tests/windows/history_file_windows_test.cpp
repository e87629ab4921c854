// The history of updates on Windows: under %LOCALAPPDATA%\VAROKeyUpdate, appended whole,
// and a history that cannot be written reported without failing the run.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "flow/update_history.h"
#include "report/diagnostics.h"

namespace fs = std::filesystem;

namespace {

class LocalAppData : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::path(testing::TempDir()) /
                  ("varokey-history-" + std::to_string(GetCurrentProcessId()) + "-\u00e4");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        SetEnvironmentVariableW(L"LOCALAPPDATA", folder_.wstring().c_str());
        Set_DiagnosticSink([this](const std::string& message) { diagnostics_ += message; });
    }
    void TearDown() override
    {
        Set_DiagnosticSink(nullptr);
        fs::remove_all(folder_);
    }

    fs::path folder_;
    std::string diagnostics_;
};

TEST_F(LocalAppData, LinesAreAppendedUnderTheUsersLocalAppData)
{
    const fs::path expected = folder_ / "VAROKeyUpdate" / "history";
    EXPECT_EQ(fs::u8path(UpdateHistory_Path()), expected);

    ASSERT_TRUE(Append_UpdateHistory({"", "COM5", "#4711000815", " FW-0111", " FW-0112", false,
                                      "lost\tline"}));
    ASSERT_TRUE(Append_UpdateHistory({"2026-01-02T03:04:05Z", "COM5", "", "", " FW-0112", true, ""}));

    std::ifstream in(expected);
    std::string first, second;
    ASSERT_TRUE(std::getline(in, first) && std::getline(in, second));
    UpdateRecord failed, done;
    ASSERT_TRUE(UpdateRecord_FromLine(first, &failed)) << first;
    ASSERT_TRUE(UpdateRecord_FromLine(second, &done)) << second;
    EXPECT_EQ(failed.time.size(), 20u) << failed.time;  // stamped when appended, in UTC
    EXPECT_EQ(failed.port, "COM5");
    EXPECT_EQ(failed.reason, "lost line");
    EXPECT_TRUE(done.succeeded);
    EXPECT_TRUE(diagnostics_.empty()) << diagnostics_;
}

TEST_F(LocalAppData, AHistoryThatCannotBeWrittenIsReportedWithWindowsReason)
{
    std::ofstream(folder_ / "VAROKeyUpdate") << "a file where the folder should be";
    EXPECT_FALSE(Append_UpdateHistory(UpdateRecord{}));
    EXPECT_NE(diagnostics_.find("history"), std::string::npos) << diagnostics_;
    EXPECT_NE(diagnostics_.find("(error "), std::string::npos) << diagnostics_;
}

TEST(HistoryWithoutLocalAppData, IsLeftOut)
{
    wchar_t saved[1024];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 1024);
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(UpdateHistory_Path(), "");
    EXPECT_FALSE(Append_UpdateHistory(UpdateRecord{}));
    if (length)
        SetEnvironmentVariableW(L"LOCALAPPDATA", saved);
}

}  // namespace
