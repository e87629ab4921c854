// The binding of the stick maker's library, against real shared libraries built by the
// test suite (see fake_stick_library.c).

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fake_stick_text.h"
#include "stick/stick_info.h"
#include "stick/stick_library.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr const char* ShortText = "KORVA-001S1234567890";

// The file the fakes count their calls in: they run in the helper process, not here.
std::string callsFile()
{
    return Test_Temp_Folder() / "fake-calls";
}

// How often the fakes' getSerialNumber (0) or initSwDownLoad (1) ran in this test.
int callCount(const char* /*path*/, int which)
{
    std::ifstream in(callsFile());
    const std::string calls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return static_cast<int>(std::count(calls.begin(), calls.end(), which == 0 ? 'g' : 'i'));
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class StickLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("VAROKEY_STICK_LIBRARY");
        std::memset(StickInfo, 0, StickInfoSize);
        std::filesystem::remove(callsFile());
        setenv("FAKE_STICK_CALLS", callsFile().c_str(), 1);
    }
    void TearDown() override
    {
        Unload_StickLibrary();
        unsetenv("VAROKEY_STICK_LIBRARY");
    }
};

struct WorkingLibrary {
    const char* name;
    const char* path;
    const char* text;
};

void PrintTo(const WorkingLibrary& library, std::ostream* os)
{
    *os << library.path;
}

class WorkingLibraryTest : public StickLibraryTest,
                           public ::testing::WithParamInterface<WorkingLibrary> {};

TEST_P(WorkingLibraryTest, BothCallsReachTheLibrary)
{
    const WorkingLibrary& library = GetParam();
    std::string diagnostic = "stale";
    ASSERT_TRUE(Load_StickLibrary(library.path, &diagnostic)) << diagnostic;
    EXPECT_TRUE(diagnostic.empty());
    EXPECT_TRUE(StickLibrary_Loaded());

    EXPECT_EQ(getSerialNumber(StickInfo), 0);
    EXPECT_STREQ(StickInfo, library.text);
    EXPECT_EQ(initSwDownLoad(), 0);
    EXPECT_EQ(callCount(library.path, 0), 1);
    EXPECT_EQ(callCount(library.path, 1), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WorkingLibraryTest,
    ::testing::Values(WorkingLibrary{"Full", FAKE_STICK_FULL_PATH, FAKE_STICK_TEXT},
                      WorkingLibrary{"Short", FAKE_STICK_SHORT_PATH, ShortText},
                      WorkingLibrary{"WindowsNames", FAKE_STICK_UNDERSCORE_PATH, FAKE_STICK_TEXT}),
    [](const auto& info) { return std::string(info.param.name); });

// 1 and -1 are both "no stick"; the record keeps what the last successful query left.
TEST_F(StickLibraryTest, FailingLibraryPassesNonZeroAndLeavesTheRecordAlone)
{
    int calls = 0;
    for (const char* path : {FAKE_STICK_FAILS_ONE_PATH, FAKE_STICK_FAILS_MINUS_ONE_PATH}) {
        SCOPED_TRACE(path);
        ++calls;
        std::strcpy(StickInfo, FAKE_STICK_TEXT);
        ASSERT_TRUE(Load_StickLibrary(path, nullptr));
        EXPECT_NE(getSerialNumber(StickInfo), 0);
        EXPECT_NE(initSwDownLoad(), 0);
        EXPECT_EQ(callCount(path, 0), calls);
        EXPECT_STREQ(StickInfo, FAKE_STICK_TEXT);
    }
}

TEST_F(StickLibraryTest, MissingSymbolLoadsNothing)
{
    ASSERT_TRUE(Load_StickLibrary(FAKE_STICK_FULL_PATH, nullptr));

    std::string diagnostic;
    EXPECT_FALSE(Load_StickLibrary(FAKE_STICK_ONLY_GET_PATH, &diagnostic));
    EXPECT_FALSE(StickLibrary_Loaded());
    EXPECT_TRUE(contains(diagnostic, FAKE_STICK_ONLY_GET_PATH)) << diagnostic;
    EXPECT_TRUE(contains(diagnostic, "_initSwDownLoad")) << diagnostic;
    EXPECT_TRUE(contains(diagnostic, "undefined symbol")) << diagnostic;  // the loader's words

    // All or none: the half-usable library is unloaded, and the one loaded before is gone
    // too, so both calls fail without reaching any library.
    EXPECT_NE(getSerialNumber(StickInfo), 0);
    EXPECT_NE(initSwDownLoad(), 0);
    EXPECT_EQ(callCount(FAKE_STICK_ONLY_GET_PATH, 0), 0);
    EXPECT_EQ(callCount(FAKE_STICK_FULL_PATH, 1), 0);
    EXPECT_EQ(StickInfo[0], 0);
}

TEST_F(StickLibraryTest, MissingLibraryExplainsWhatWasTriedAndHowToFixIt)
{
    const std::string missing = "/nonexistent-varokey-dir/libkorva.so";
    std::string diagnostic;
    EXPECT_FALSE(Load_StickLibrary(missing, &diagnostic));
    EXPECT_TRUE(contains(diagnostic, missing)) << diagnostic;
    EXPECT_TRUE(contains(diagnostic, "No such file or directory")) << diagnostic;
    EXPECT_TRUE(contains(diagnostic, "--stick-library")) << diagnostic;
    EXPECT_TRUE(contains(diagnostic, "VAROKEY_STICK_LIBRARY")) << diagnostic;
    EXPECT_NE(getSerialNumber(StickInfo), 0);
    EXPECT_NE(initSwDownLoad(), 0);
}

TEST_F(StickLibraryTest, NothingLoadedMeansNoStick)
{
    EXPECT_FALSE(StickLibrary_Loaded());
    EXPECT_NE(getSerialNumber(StickInfo), 0);
    EXPECT_NE(initSwDownLoad(), 0);
}

TEST_F(StickLibraryTest, EnvironmentNamesTheLibraryUnlessAPathIsGiven)
{
    setenv("VAROKEY_STICK_LIBRARY", FAKE_STICK_FULL_PATH, 1);
    ASSERT_TRUE(Load_StickLibrary("", nullptr));
    ASSERT_EQ(getSerialNumber(StickInfo), 0);
    EXPECT_STREQ(StickInfo, FAKE_STICK_TEXT);

    std::memset(StickInfo, 0, StickInfoSize);
    ASSERT_TRUE(Load_StickLibrary(FAKE_STICK_SHORT_PATH, nullptr));
    ASSERT_EQ(getSerialNumber(StickInfo), 0);
    EXPECT_STREQ(StickInfo, ShortText);
}

TEST_F(StickLibraryTest, DefaultNameIsLookedForOnlyThroughTheLibrarySearch)
{
    std::string diagnostic;
    EXPECT_FALSE(Load_StickLibrary("", &diagnostic));
    EXPECT_TRUE(contains(diagnostic, "\"libkorva.so\"")) << diagnostic;
    EXPECT_TRUE(contains(diagnostic, "cannot open shared object file")) << diagnostic;
}

// A library lying in the current directory is not picked up by its bare name, neither
// from the caller nor from the environment; it is when the user writes ./name.
TEST_F(StickLibraryTest, BareNameDoesNotLoadFromTheCurrentDirectory)
{
    namespace fs = std::filesystem;
    const fs::path directory = fs::temp_directory_path()
        / ("varokey-cwd-test-" + std::to_string(getpid()));
    fs::create_directories(directory);
    const std::string bareName = "libvarokey-cwd-probe.so";
    fs::copy_file(FAKE_STICK_FULL_PATH, directory / bareName,
                  fs::copy_options::overwrite_existing);
    const fs::path previous = fs::current_path();
    fs::current_path(directory);

    std::string fromCaller;
    const bool loadedFromCaller = Load_StickLibrary(bareName, &fromCaller);
    setenv("VAROKEY_STICK_LIBRARY", bareName.c_str(), 1);
    std::string fromEnvironment;
    const bool loadedFromEnvironment = Load_StickLibrary("", &fromEnvironment);
    const bool loadedWithDotSlash = Load_StickLibrary("./" + bareName, nullptr);
    Unload_StickLibrary();

    fs::current_path(previous);
    fs::remove_all(directory);

    EXPECT_FALSE(loadedFromCaller);
    EXPECT_TRUE(contains(fromCaller, "not in the current directory")) << fromCaller;
    EXPECT_TRUE(contains(fromCaller, "cannot open shared object file")) << fromCaller;
    EXPECT_FALSE(loadedFromEnvironment);
    EXPECT_TRUE(contains(fromEnvironment, "named by VAROKEY_STICK_LIBRARY")) << fromEnvironment;
    EXPECT_TRUE(loadedWithDotSlash);
}

// A library that fills all 100 bytes and leaves no zero byte: the binding passes the
// record on, and every reader stops at its end (the ASan build checks the bounds).
TEST_F(StickLibraryTest, RecordWithoutZeroByteIsReadWithinItsBounds)
{
    ASSERT_TRUE(Load_StickLibrary(FAKE_STICK_NO_ZERO_PATH, nullptr));
    ASSERT_EQ(getSerialNumber(StickInfo), 0);
    ASSERT_EQ(std::memchr(StickInfo, 0, StickInfoSize), nullptr);

    EXPECT_EQ(StickInfo_SerialText(StickInfo, StickInfoSize), std::string(11, 'N'));
    EXPECT_EQ(StickInfo_FirmwareText(StickInfo, StickInfoSize), std::string(80, 'N'));
    EXPECT_EQ(StickInfo_StickIdText(StickInfo, StickInfoSize), std::string(90, 'N'));
    EXPECT_EQ(StickInfo_Version(StickInfo, StickInfoSize), 0);
}

// A library that writes 4000 bytes past the text: it writes into a scratch area, and the
// caller's record gets its 100 bytes and nothing beyond them.
TEST_F(StickLibraryTest, OverlongWriteReachesNothingBehindTheRecord)
{
    ASSERT_TRUE(Load_StickLibrary(FAKE_STICK_OVERLONG_PATH, nullptr));
    char memory[StickInfoSize + 200];
    std::memset(memory, 0x5A, sizeof memory);
    std::memset(memory, 0, StickInfoSize);
    ASSERT_EQ(getSerialNumber(memory), 0);

    EXPECT_STREQ(memory, FAKE_STICK_TEXT);
    EXPECT_EQ(memory[StickInfoSize - 1], 'O');
    for (std::size_t i = StickInfoSize; i < sizeof memory; ++i)
        ASSERT_EQ(memory[i], 0x5A) << "byte " << i << " behind the record was written";
    // The next call starts from the record as it is, not from what the last call left.
    ASSERT_EQ(getSerialNumber(memory), 0);
    EXPECT_STREQ(memory, FAKE_STICK_TEXT);
}

}  // namespace
