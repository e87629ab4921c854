// The serial channel against a scripted D2XX table: which library calls it makes, with
// which arguments and in which order, and what it makes of each answer.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "serial/d2xx_table.h"
#include "serial/serial_channel.h"
#include "tests/support/last_outputs.h"
#include "report/main_window_outputs.h"

namespace {

// Runs the serial channel against a fake library whose functions record each call and answer from
// a script, so the tests can compare calls, arguments, handles and results exactly. The functions
// in the table are plain pointers without a context argument, so they find the current test's
// FakeLibrary through one global pointer, which the fixture sets before a test and clears after
// it. Configuration calls succeed unless their name is the one set to fail, while reads and writes
// take their answers from two queues. The channel keeps its handle outside the fixture, so the
// fixture closes it at both ends of a test, while the fake is still in place.
struct ScriptedRead {
    FT_STATUS status;
    std::uint32_t count;
    std::uint8_t byte;
};

// Status and count are separate, so a script can have a call succeed without writing anything,
// which is the case the channel repeats.
struct ScriptedWrite {
    FT_STATUS status;
    std::uint32_t written;
};

// One call as the channel made it, with its arguments written out.
struct Call {
    std::string name;
    FT_HANDLE handle = nullptr;
    std::vector<std::uint32_t> args;
};

// The script and the record of the fake library; the table's plain functions reach it
// through this one pointer.
struct FakeLibrary {
    std::string failing;  // name of the one call that returns FT_IO_ERROR
    // The fake only records handles and never looks behind them; a test picks its own value to
    // recognise it in the calls.
    FT_HANDLE nextHandle = reinterpret_cast<FT_HANDLE>(0x1000);
    FT_HANDLE handleOnFailedOpen = nullptr;  // what a failing FT_Open leaves behind
    std::deque<ScriptedRead> reads;
    std::deque<ScriptedWrite> writes;
    std::vector<Call> calls;
    std::vector<std::uint8_t> bytesWritten;

    // The call is recorded before the answer is chosen, so a failing call counts too. Reads and
    // writes do not come through here: `failing` has no effect on them, and their failures are
    // scripted in the queues.
    FT_STATUS answer(const std::string& name, FT_HANDLE handle, std::vector<std::uint32_t> args)
    {
        calls.push_back({name, handle, std::move(args)});
        return name == failing ? FT_IO_ERROR : FT_OK;
    }
    int count(const std::string& name) const
    {
        int n = 0;
        for (const auto& call : calls)
            n += call.name == name ? 1 : 0;
        return n;
    }
};

FakeLibrary* fake = nullptr;

FT_STATUS fakeOpen(int device, FT_HANDLE* handle)
{
    // No handle exists yet at this point, so the record holds nullptr and the device number is the
    // only argument.
    const FT_STATUS status = fake->answer("FT_Open", nullptr, {static_cast<std::uint32_t>(device)});
    *handle = status == FT_OK ? fake->nextHandle : fake->handleOnFailedOpen;
    return status;
}
FT_STATUS fakeClose(FT_HANDLE h) { return fake->answer("FT_Close", h, {}); }
FT_STATUS fakeReset(FT_HANDLE h) { return fake->answer("FT_ResetDevice", h, {}); }
FT_STATUS fakeBaud(FT_HANDLE h, std::uint32_t baud) { return fake->answer("FT_SetBaudRate", h, {baud}); }
FT_STATUS fakeData(FT_HANDLE h, std::uint8_t bits, std::uint8_t stop, std::uint8_t parity)
{
    return fake->answer("FT_SetDataCharacteristics", h, {bits, stop, parity});
}
FT_STATUS fakeFlow(FT_HANDLE h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff)
{
    return fake->answer("FT_SetFlowControl", h, {flow, xon, xoff});
}
FT_STATUS fakePurge(FT_HANDLE h, std::uint32_t mask) { return fake->answer("FT_Purge", h, {mask}); }
FT_STATUS fakeTimeouts(FT_HANDLE h, std::uint32_t read, std::uint32_t write)
{
    return fake->answer("FT_SetTimeouts", h, {read, write});
}
// The byte is stored even when the count is 0 or the status is an error. A channel that looked at
// the buffer alone would therefore take a stale value for a received byte.
FT_STATUS fakeRead(FT_HANDLE h, void* buffer, std::uint32_t size, std::uint32_t* returned)
{
    fake->calls.push_back({"FT_Read", h, {size}});
    // An unscripted read finds nothing, as the real library does when no byte is waiting.
    ScriptedRead next{FT_OK, 0, 0};
    if (!fake->reads.empty()) {
        next = fake->reads.front();
        fake->reads.pop_front();
    }
    *static_cast<std::uint8_t*>(buffer) = next.byte;
    *returned = next.count;
    return next.status;
}
FT_STATUS fakeWrite(FT_HANDLE h, void* buffer, std::uint32_t size, std::uint32_t* written)
{
    fake->calls.push_back({"FT_Write", h, {size}});
    // Recorded on each attempt, also when the script says that nothing was written, so a byte
    // tried three times appears three times. One byte is read from the buffer whatever `size`
    // says.
    fake->bytesWritten.push_back(*static_cast<std::uint8_t*>(buffer));
    // Without a script the write succeeds with 0 bytes written, so the channel goes on trying up
    // to its limit.
    ScriptedWrite next{FT_OK, 0};
    if (!fake->writes.empty()) {
        next = fake->writes.front();
        fake->writes.pop_front();
    }
    *written = next.written;
    return next.status;
}

// The members are filled by position, in the table's order, which is not the order in which an
// open makes the calls.
const D2xxTable fakeTable{fakeOpen,  fakeClose, fakeRead,  fakeWrite,   fakeReset,
                          fakeBaud,  fakeData,  fakeFlow,  fakePurge,   fakeTimeouts};

class SerialChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake, the table and the log must be in place before the close below, which may call
        // the library if an earlier test left the port open.
        fake = &library;
        Set_D2xxTable(&fakeTable);
        Set_MainWindowOutputs(&log);
        // The handle lives on between tests; a close makes every test start closed.
        Close_ComPort();
        // Drops the FT_Close that the line above may have caused, so a test starts with an empty
        // record.
        library.calls.clear();
    }
    void TearDown() override
    {
        // Closes while the fake can still answer. Once the pointers below are cleared, a handle
        // left open would have no library to be closed with, and the log and the fake end with the
        // fixture.
        Close_ComPort();
        Set_MainWindowOutputs(nullptr);
        Set_D2xxTable(nullptr);
        fake = nullptr;
    }

    // Clears the record after opening, so tests count only what follows. A failing ASSERT here
    // leaves this helper but not the test that called it.
    void openChannel()
    {
        ASSERT_EQ(Open_ComPort(), 0);
        library.calls.clear();
    }

    FakeLibrary library;
    LastOutputs log;
};

const std::vector<std::string> OpenSequence{
    "FT_Open",           "FT_ResetDevice", "FT_SetBaudRate", "FT_SetDataCharacteristics",
    "FT_SetFlowControl", "FT_SetTimeouts", "FT_Purge"};

TEST_F(SerialChannel, OpenCallsTheLibraryInOrderWithTheFixedLineSettings)
{
    library.nextHandle = reinterpret_cast<FT_HANDLE>(0x4242);
    ASSERT_EQ(Open_ComPort(), 0);

    const std::vector<Call> expected{
        {"FT_Open", nullptr, {0}},
        {"FT_ResetDevice", library.nextHandle, {}},
        {"FT_SetBaudRate", library.nextHandle, {115200}},
        {"FT_SetDataCharacteristics", library.nextHandle, {8, 0, 0}},
        {"FT_SetFlowControl", library.nextHandle, {0, 0, 0}},
        {"FT_SetTimeouts", library.nextHandle, {1, 0}},
        {"FT_Purge", library.nextHandle, {3}},
    };
    // An ASSERT, because the loop below indexes both lists with the same number.
    ASSERT_EQ(library.calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(library.calls[i].name, expected[i].name);
        EXPECT_EQ(library.calls[i].handle, expected[i].handle);
        EXPECT_EQ(library.calls[i].args, expected[i].args);
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{"USB-Mode 115200 Baud"});
}

// The result is the negated position of the failing step, which also gives the number of calls. If
// FT_SetFlowControl fails, the result is -5: five steps were tried and one close follows, so six
// calls are recorded. A failing FT_Open gives one call and no close.
TEST_F(SerialChannel, OpenReportsTheFailingStepAndClosesWhatItOpened)
{
    struct Case {
        std::string failing;
        std::int32_t result;
        int closes;
        bool logged;
    };
    // The mode line appears from the FT_SetBaudRate case on, even though that call fails, so it is
    // logged once the reset has succeeded and does not depend on the baud rate being accepted.
    const std::vector<Case> cases{
        {"FT_Open", -1, 0, false},
        {"FT_ResetDevice", -2, 1, false},
        {"FT_SetBaudRate", -3, 1, true},
        {"FT_SetDataCharacteristics", -4, 1, true},
        {"FT_SetFlowControl", -5, 1, true},
        {"FT_SetTimeouts", -6, 1, true},
        {"FT_Purge", -7, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // The cases share one fixture without a SetUp between them, so calls and log lines are
        // cleared by hand.
        library.calls.clear();
        log.lines.clear();
        library.failing = c.failing;
        // A library may leave a value in the handle even when the open fails.
        library.handleOnFailedOpen = reinterpret_cast<FT_HANDLE>(0xBAD);

        EXPECT_EQ(Open_ComPort(), c.result);
        EXPECT_EQ(library.count("FT_Close"), c.closes);
        // Nothing is tried after the failing step, apart from the close.
        EXPECT_EQ(library.calls.size(), static_cast<std::size_t>(-c.result + c.closes));
        EXPECT_EQ(log.lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(log.lines[0], "USB-Mode 115200 Baud");
        }

        // The run's failure state closes again: the channel is already closed.
        Close_ComPort();
        EXPECT_EQ(library.count("FT_Close"), c.closes);
    }
}

// The update holds the port before the stick is switched; the run's open then configures
// that handle without opening the device a second time, and a failed hold holds nothing.
TEST_F(SerialChannel, HeldPortIsConfiguredWithoutASecondOpen)
{
    library.nextHandle = reinterpret_cast<FT_HANDLE>(0x4242);
    ASSERT_EQ(Hold_ComPort(), 0);
    ASSERT_EQ(Hold_ComPort(), 0);  // held already: nothing more is opened
    EXPECT_EQ(library.count("FT_Open"), 1);
    // Holding makes the open call and nothing else; the line settings wait for Open_ComPort.
    EXPECT_EQ(library.calls.size(), 1u);

    ASSERT_EQ(Open_ComPort(), 0);
    EXPECT_EQ(library.count("FT_Open"), 1);
    EXPECT_EQ(library.count("FT_Purge"), 1);
    for (const Call& call : library.calls)
        EXPECT_EQ(call.handle, call.name == "FT_Open" ? nullptr : library.nextHandle) << call.name;
    Close_ComPort();
    EXPECT_EQ(library.count("FT_Close"), 1);

    // After the close the next open opens again.
    ASSERT_EQ(Open_ComPort(), 0);
    // The record is not cleared in this test, so the counts add up: one open from the hold and one
    // from here.
    EXPECT_EQ(library.count("FT_Open"), 2);
    Close_ComPort();

    library.failing = "FT_Open";
    library.handleOnFailedOpen = reinterpret_cast<FT_HANDLE>(0xBAD);
    EXPECT_EQ(Hold_ComPort(), -1);
    Close_ComPort();
    // Still the two closes from before: the value left behind by the failed open was not kept as a
    // handle.
    EXPECT_EQ(library.count("FT_Close"), 2);
}

TEST_F(SerialChannel, CloseCallsTheLibraryOnlyForAnOpenHandle)
{
    Close_ComPort();
    EXPECT_TRUE(library.calls.empty());

    library.nextHandle = reinterpret_cast<FT_HANDLE>(0x77);
    openChannel();
    Close_ComPort();
    // The second close must find no handle, so one FT_Close is recorded for the two calls.
    Close_ComPort();
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_EQ(library.calls[0].name, "FT_Close");
    EXPECT_EQ(library.calls[0].handle, library.nextHandle);
}

TEST_F(SerialChannel, EachOpenReplacesTheHandle)
{
    const auto first = reinterpret_cast<FT_HANDLE>(0x100);
    const auto second = reinterpret_cast<FT_HANDLE>(0x200);
    library.nextHandle = first;
    openChannel();
    Close_ComPort();
    library.nextHandle = second;
    openChannel();

    (void)Read_ComByte();
    Write_ComByte(0x5A);
    Close_ComPort();
    // The record covers the time since the second open: the read, the write attempts, which go on
    // because nothing is scripted as written, and the close. One call with the first handle would
    // show that the channel had kept it.
    for (const auto& call : library.calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.handle, second);
    }
}

TEST_F(SerialChannel, ReadTellsEveryByteFromNoByte)
{
    struct Case {
        const char* what;
        ScriptedRead read;
        std::int32_t result;
    };
    // 0x00 must come back as 0 and not be confused with -1, and 0x80 and 0xFF must stay positive,
    // which a signed char would break. The 0x41 entries carry a plausible byte that must be
    // ignored because the count is 0 or the status is an error.
    const std::vector<Case> cases{
        {"byte 0x00", {FT_OK, 1, 0x00}, 0},
        {"byte 0xFF", {FT_OK, 1, 0xFF}, 255},
        {"byte 0x80", {FT_OK, 1, 0x80}, 128},
        {"nothing within the time-out", {FT_OK, 0, 0x41}, -1},
        {"failing read", {FT_IO_ERROR, 0, 0}, -1},
        {"failing read that claims a byte", {FT_IO_ERROR, 1, 0x41}, -1},
    };
    openChannel();
    const FT_HANDLE handle = library.nextHandle;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        library.calls.clear();
        library.reads = {c.read};
        EXPECT_EQ(Read_ComByte(), c.result);
        // A single call even when nothing arrived or the read failed: the channel does not repeat
        // a read by itself.
        ASSERT_EQ(library.calls.size(), 1u);
        EXPECT_EQ(library.calls[0].handle, handle);
        EXPECT_EQ(library.calls[0].args, std::vector<std::uint32_t>{1});
    }
}

TEST_F(SerialChannel, WriteTriesUpToTenTimesAndStopsAtTheFirstFailure)
{
    struct Case {
        const char* what;
        std::vector<ScriptedWrite> script;
        int calls;
    };
    const ScriptedWrite nothing{FT_OK, 0};
    const ScriptedWrite done{FT_OK, 1};
    const ScriptedWrite failed{FT_IO_ERROR, 0};
    // Builds a script of `empty` successful calls that write nothing, followed by `last`;
    // emptyThen(2, done) is answered on the third call.
    auto emptyThen = [&](int empty, ScriptedWrite last) {
        std::vector<ScriptedWrite> script(empty, nothing);
        script.push_back(last);
        return script;
    };
    // The first script has eleven empty answers before its success, so a channel that went past
    // ten calls would show a higher count instead of looping for ever. In "failing at once" the
    // success after the failure must stay unused.
    const std::vector<Case> cases{
        {"never written", emptyThen(11, done), 10},
        {"written at once", {done}, 1},
        {"failing at once", {failed, done}, 1},
        {"written on the third call", emptyThen(2, done), 3},
        {"failing after two empty calls", emptyThen(2, failed), 3},
        {"written on the tenth call", emptyThen(9, done), 10},
    };
    openChannel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        library.calls.clear();
        library.bytesWritten.clear();
        // Replaces the queue, since a case may leave answers over: the first one uses ten of its
        // twelve.
        library.writes.assign(c.script.begin(), c.script.end());
        Write_ComByte(0xC3);
        EXPECT_EQ(library.count("FT_Write"), c.calls);
        // Together with the count above, this shows that no other library call is made between the
        // attempts.
        EXPECT_EQ(library.calls.size(), static_cast<std::size_t>(c.calls));
        EXPECT_EQ(library.bytesWritten, std::vector<std::uint8_t>(c.calls, 0xC3));
        for (const auto& call : library.calls)
            EXPECT_EQ(call.args, std::vector<std::uint32_t>{1});
    }
}

}  // namespace
