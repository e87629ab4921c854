// The stick library in its helper process: libraries that crash, hang or write far past
// the record fail their call with a reason, and the program goes on.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "fake_stick_text.h"
#include "stick/stick_library.h"
#include "tests/support/temp_folder.h"
#include "transfer/run_failure.h"

namespace {

using namespace std::chrono_literals;


class StickHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls_ = Test_Temp_Folder() / "host-calls";
        std::filesystem::remove(calls_);
        setenv("FAKE_STICK_CALLS", calls_.c_str(), 1);
        Clear_RunStop();
        std::strcpy(StickInfo, FAKE_STICK_TEXT);
    }
    void TearDown() override
    {
        Set_StickLibraryWaiting(nullptr);
        Unload_StickLibrary();
        Clear_RunStop();
    }
    // How often the library's getSerialNumber ('g') or initSwDownLoad ('i') was entered.
    long calls(char which) const
    {
        std::ifstream in(calls_);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::count(all.begin(), all.end(), which);
    }

    std::string calls_;
};

struct Crash {
    const char* name;
    const char* path;
    int signal;
};

// A crash in the query, by signal, by abort() or at a guard page, fails the call with the
// signal named and leaves the record as it was; the next call reaches the library again
// in a new helper. The helper itself is watched: a process the library forked, which
// holds the pipe for 10 s, does not make the call wait.
TEST_F(StickHostTest, CrashingQueryFailsWithTheSignalAndTheNextCallTriesAgain)
{
    const Crash crashes[] = {
        {"SIGSEGV", FAKE_STICK_SEGV_GET_PATH, SIGSEGV},
        {"abort", FAKE_STICK_ABORT_GET_PATH, SIGABRT},
        {"70000 bytes", FAKE_STICK_OVERRUN_GET_PATH, SIGSEGV},
        {"before the record", FAKE_STICK_UNDERRUN_GET_PATH, SIGSEGV},
        {"a forked child holds the pipe", FAKE_STICK_FORK_SEGV_GET_PATH, SIGSEGV},
    };
    for (const Crash& crash : crashes) {
        SCOPED_TRACE(crash.name);
        std::filesystem::remove(calls_);
        ASSERT_TRUE(Load_StickLibrary(crash.path, nullptr));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_NE(getSerialNumber(StickInfo), 0);
            EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
            EXPECT_STREQ(StickInfo, FAKE_STICK_TEXT);
            const std::string reason = StickLibrary_LastFailure();
            EXPECT_NE(reason.find("crashed (signal " + std::to_string(crash.signal) + ","),
                      std::string::npos) << reason;
            EXPECT_NE(reason.find("getSerialNumber"), std::string::npos) << reason;
            EXPECT_NE(reason.find(crash.path), std::string::npos) << reason;
            EXPECT_EQ(calls('g'), attempt);
        }
        EXPECT_TRUE(StickLibrary_Loaded());
    }
}

// An exception out of the library is the call's failure, not the program's: its text is
// named with nothing in it that steers a terminal, the record stays as it was, and the
// helper serves the next call.
TEST_F(StickHostTest, ExceptionIsTheCallsFailureWithItsTextShownHarmless)
{
    ASSERT_TRUE(Load_StickLibrary(FAKE_STICK_THROW_GET_PATH, nullptr));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_NE(getSerialNumber(StickInfo), 0);
        EXPECT_STREQ(StickInfo, FAKE_STICK_TEXT);
        const std::string reason = StickLibrary_LastFailure();
        EXPECT_NE(reason.find("threw an exception in getSerialNumber"), std::string::npos)
            << reason;
        EXPECT_NE(reason.find("\"Zugriff?[2J?verweigert\""), std::string::npos) << reason;
    }
    EXPECT_NE(initSwDownLoad(), 0);
    EXPECT_NE(StickLibrary_LastFailure().find("threw an exception in initSwDownLoad"),
              std::string::npos)
        << StickLibrary_LastFailure();
}

// A switch that crashes fails; the query after it works in a new helper.
TEST_F(StickHostTest, CrashingSwitchFailsAndTheStickCanBeReadAfterwards)
{
    ASSERT_TRUE(Load_StickLibrary(FAKE_STICK_SEGV_INIT_PATH, nullptr));
    std::memset(StickInfo, 0, StickInfoSize);
    EXPECT_NE(initSwDownLoad(), 0);
    EXPECT_NE(StickLibrary_LastFailure().find("crashed (signal 11,"), std::string::npos)
        << StickLibrary_LastFailure();
    EXPECT_NE(StickLibrary_LastFailure().find("initSwDownLoad"), std::string::npos);
    EXPECT_EQ(getSerialNumber(StickInfo), 0);
    EXPECT_STREQ(StickInfo, FAKE_STICK_TEXT);
    EXPECT_TRUE(StickLibrary_LastFailure().empty());
}

// A call that hangs ends at a stop request (what Ctrl+C and SIGTERM make), and the caller
// gets its turn while it waits; a stop pending before a call keeps the call from being made.
TEST_F(StickHostTest, HangingCallsEndAtAStopRequest)
{
    struct Hang {
        const char* path;
        bool query;
    };
    for (const Hang& hang : {Hang{FAKE_STICK_HANG_GET_PATH, true},
                             Hang{FAKE_STICK_HANG_INIT_PATH, false}}) {
        SCOPED_TRACE(hang.path);
        Clear_RunStop();
        std::filesystem::remove(calls_);
        ASSERT_TRUE(Load_StickLibrary(hang.path, nullptr));
        int turns = 0;
        Set_StickLibraryWaiting([&turns] { ++turns; });
        std::thread stopper([] {
            std::this_thread::sleep_for(300ms);
            Request_RunStop();
        });
        const auto start = std::chrono::steady_clock::now();
        const int result = hang.query ? getSerialNumber(StickInfo) : initSwDownLoad();
        const auto took = std::chrono::steady_clock::now() - start;
        stopper.join();
        EXPECT_NE(result, 0);
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 2s);
        EXPECT_GT(turns, 3);
        EXPECT_NE(StickLibrary_LastFailure().find("was stopped"), std::string::npos)
            << StickLibrary_LastFailure();
        EXPECT_STREQ(StickInfo, FAKE_STICK_TEXT);

        // Still stopped: the next call is not made at all.
        const long before = calls('g') + calls('i');
        EXPECT_NE(getSerialNumber(StickInfo), 0);
        EXPECT_EQ(calls('g') + calls('i'), before);
        Set_StickLibraryWaiting(nullptr);
    }
}

// The program's own standard output and error, caught in files while `call` runs.
struct CaughtOutputs {
    std::string out;
    std::string err;
};

template <typename Call>
CaughtOutputs Catch_Outputs(const std::string& folder, Call call)
{
    const std::string outFile = folder + "-out";
    const std::string errFile = folder + "-err";
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    call();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    for (const int fd : {out, err, savedOut, savedErr})
        close(fd);
    CaughtOutputs caught;
    std::ifstream outIn(outFile), errIn(errFile);
    caught.out.assign(std::istreambuf_iterator<char>(outIn), std::istreambuf_iterator<char>());
    caught.err.assign(std::istreambuf_iterator<char>(errIn), std::istreambuf_iterator<char>());
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return caught;
}

// A library that prints 64 MiB and 100,000 lines with escape sequences in one call: the
// program shows a few lines of it on standard error, harmless and cut as the library's
// texts are, says how much it left out, and keeps its standard output its own.
TEST_F(StickHostTest, WhatTheLibraryPrintsIsPassedOnInMeasure)
{
    std::string diagnostic;
    ASSERT_TRUE(Load_StickLibrary(FAKE_STICK_CHATTY_GET_PATH, &diagnostic)) << diagnostic;
    char info[StickInfoSize] = {};
    int result = -1;
    const CaughtOutputs caught = Catch_Outputs(calls_, [&] { result = getSerialNumber(info); });
    EXPECT_EQ(result, 0) << StickLibrary_LastFailure();
    EXPECT_STREQ(info, FAKE_STICK_TEXT);
    EXPECT_EQ(caught.out, "") << "the library printed into the program's standard output";
    EXPECT_LT(caught.err.size(), 8000u);
    const auto lines = std::count(caught.err.begin(), caught.err.end(), '\n');
    EXPECT_EQ(lines, 21) << caught.err.substr(0, 2000);
    EXPECT_EQ(caught.err.find('\x1b'), std::string::npos) << "an escape sequence came through";
    EXPECT_EQ(caught.err.find('\r'), std::string::npos);
    EXPECT_NE(caught.err.find("stick library: ?[2Jline 0 of the library?\n"), std::string::npos)
        << caught.err.substr(0, 2000);
    EXPECT_NE(caught.err.find("more bytes that it printed in getSerialNumber are not shown"),
              std::string::npos)
        << caught.err.substr(caught.err.size() > 400 ? caught.err.size() - 400 : 0);

    // The next call shows its own first lines again.
    const CaughtOutputs again = Catch_Outputs(calls_, [&] { result = getSerialNumber(info); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 21);
}

// The helper program is found beside the program, in the private library folder, never
// through PATH or the current directory.
TEST_F(StickHostTest, HelperIsFoundInThePrivateLibraryFolder)
{
    const std::filesystem::path host = Find_StickHost();
    EXPECT_EQ(host.filename(), "varokey-stick-host");
    EXPECT_EQ(host.parent_path().filename(), "varokey");
    EXPECT_EQ(access(host.c_str(), X_OK), 0) << host;
}

}  // namespace
