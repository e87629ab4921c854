// The channel's open over the ways bound to the chosen converter: each way is handed the
// converter by name; one that answers "not my device" passes it on to the next, with its
// reason in the log; one that fails ends the open; the calls after the open go to the way
// that opened it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report/diagnostics.h"
#include "serial/serial_channel.h"
#include "serial/serial_port.h"
#include "tests/support/last_outputs.h"

namespace {

// What a fake way's open answers.
struct Outcome {
    FT_STATUS status = FT_OK;
    const char* notMine = "";  // with a failing status: "not my device", and why
};

// What a fake way does at its open, and what was asked of it.
struct FakeWay {
    Outcome outcome;
    std::vector<std::string> calls;
    std::string openedPort;
};

FakeWay fakeWays[2];

template <int N>
struct Way {
    static FT_STATUS record(const char* call)
    {
        fakeWays[N].calls.emplace_back(call);
        return FT_OK;
    }
    static FT_STATUS open(const ConverterInfo& converter, FT_HANDLE* handle, std::string* notMine)
    {
        FakeWay& way = fakeWays[N];
        record("open");
        way.openedPort = converter.port;
        *handle = way.outcome.status == FT_OK ? &way : nullptr;
        if (way.outcome.status != FT_OK)
            *notMine = way.outcome.notMine;
        return way.outcome.status;
    }
    static FT_STATUS deviceOpen(int, FT_HANDLE*) { return record("FT_Open"); }
    static FT_STATUS close(FT_HANDLE) { return record("FT_Close"); }
    static FT_STATUS reset(FT_HANDLE) { return record("FT_ResetDevice"); }
    static FT_STATUS io(FT_HANDLE, void*, std::uint32_t, std::uint32_t* moved)
    {
        *moved = 0;
        return record("FT_Read/FT_Write");
    }
    static FT_STATUS value(FT_HANDLE, std::uint32_t) { return record("FT_SetBaudRate/FT_Purge"); }
    static FT_STATUS data(FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t)
    {
        return record("FT_SetDataCharacteristics");
    }
    static FT_STATUS flow(FT_HANDLE, std::uint16_t, std::uint8_t, std::uint8_t)
    {
        return record("FT_SetFlowControl");
    }
    static FT_STATUS timeouts(FT_HANDLE, std::uint32_t, std::uint32_t)
    {
        return record("FT_SetTimeouts");
    }
    static constexpr D2xxTable table{deviceOpen, close, io,   io,    reset,
                                     value,      data,  flow, value, timeouts};
};

const SerialBackendRow firstRow{"first", "", false, nullptr, nullptr, nullptr};
const SerialBackendRow secondRow{"second", "", true, nullptr, nullptr, nullptr};

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class PortWays : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeWays[0] = {};
        fakeWays[1] = {};
        Set_MainWindowOutputs(&log);
        Set_DiagnosticSink([this](const std::string& text) { diagnostics.push_back(text); });
    }
    void TearDown() override
    {
        Close_ComPort();
        Set_D2xxTable(nullptr);
        Set_DiagnosticSink(nullptr);
        Set_MainWindowOutputs(nullptr);
    }

    // The chosen converter COM5 bound to both fake ways; `firstUsable`: the first one's
    // backend could be made ready.
    static void bind(bool firstUsable = true)
    {
        ChosenPort chosen;
        chosen.converter = {"second", "COM5", {}, {}, "VK000001"};
        const ConverterInfo& converter = chosen.converter;
        std::vector<PortWay> ways;
        if (firstUsable)
            ways.push_back({&firstRow, {&Way<0>::table, Way<0>::open, converter}, {}});
        else
            ways.push_back({&firstRow, {}, "its library is missing"});
        ways.push_back({&secondRow, {&Way<1>::table, Way<1>::open, converter}, {}});
        Bind_ChosenPort(chosen, ways);
    }

    LastOutputs log;
    std::vector<std::string> diagnostics;
};

TEST_F(PortWays, TheFirstWayThatReachesTheConverterTakesIt)
{
    const struct Case {
        const char* name;
        bool firstUsable;
        Outcome first, second;
        std::int32_t opened;
        const char* taken;       // the way whose calls configure the converter
        const char* reasonLine;  // the log's line on the way passed over
        const char* diagnostic;  // what the user is told when no way opens it
    } cases[] = {
        {"the first opens it", true, {}, {}, 0, "first", nullptr, nullptr},
        {"the first does not know it", true, {FT_DEVICE_NOT_FOUND, "no such converter"}, {}, 0,
         "second", "Not through the first backend: no such converter", nullptr},
        {"the first cannot be used at all", false, {}, {}, 0, "second",
         "Not through the first backend: its library is missing", nullptr},
        // A failure of the converter's own is no reason to try another way.
        {"the first fails", true, {FT_DEVICE_NOT_OPENED, ""}, {}, -1, "", nullptr, nullptr},
        {"no way knows it", true, {FT_DEVICE_NOT_FOUND, "no such converter"},
         {FT_DEVICE_NOT_FOUND, "not on this bus"}, -1, "", nullptr, "not on this bus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeWays[0] = {c.first, {}, {}};
        fakeWays[1] = {c.second, {}, {}};
        log.lines.clear();
        diagnostics.clear();
        bind(c.firstUsable);

        EXPECT_EQ(Open_ComPort(), c.opened);
        Close_ComPort();
        EXPECT_EQ(ChosenPort_WayTaken(), c.taken);
        // Both ways are handed the chosen converter by its name; none is tried after the
        // one that opened it or failed.
        const bool firstTried = c.firstUsable;
        const bool secondTried =
            !c.firstUsable || (c.first.status != FT_OK && *c.first.notMine);
        EXPECT_EQ(!fakeWays[0].calls.empty(), firstTried);
        EXPECT_EQ(!fakeWays[1].calls.empty(), secondTried);
        for (const FakeWay& way : fakeWays) {
            if (!way.calls.empty()) {
                EXPECT_EQ(way.openedPort, "COM5");
            }
        }
        // The way that took the converter gets every call after the open, the close too.
        for (int n = 0; n < 2; ++n) {
            const bool took = c.taken == std::string(n == 0 ? "first" : "second");
            const auto& calls = fakeWays[n].calls;
            EXPECT_EQ(took, calls.size() > 1 && calls.back() == "FT_Close") << n;
        }
        if (c.reasonLine) {
            EXPECT_TRUE(contains(log.lines, c.reasonLine)) << ::testing::PrintToString(log.lines);
        }
        if (*c.taken) {
            EXPECT_TRUE(contains(log.lines, std::string("COM5 through the ") + c.taken + " backend"))
                << ::testing::PrintToString(log.lines);
        }
        EXPECT_EQ(diagnostics, c.diagnostic ? std::vector<std::string>{c.diagnostic}
                                            : std::vector<std::string>{});
    }
}

// The port is held before the stick is switched; the run's open then configures the held
// converter through the way that took it, and asks no way again.
TEST_F(PortWays, AHeldConverterIsConfiguredByTheWayThatTookIt)
{
    fakeWays[0].outcome = {FT_DEVICE_NOT_FOUND, "no such converter"};
    bind();
    ASSERT_EQ(Hold_ComPort(), 0);
    ASSERT_EQ(Open_ComPort(), 0);
    EXPECT_EQ(fakeWays[0].calls, std::vector<std::string>{"open"});
    EXPECT_EQ(fakeWays[1].calls.front(), "open");
    EXPECT_EQ(std::count(fakeWays[1].calls.begin(), fakeWays[1].calls.end(), "open"), 1);
    EXPECT_EQ(fakeWays[1].calls[1], "FT_ResetDevice");
}

// A table installed on its own has no converter bound: its device 0 is opened, and the
// chosen converter's name stays for the history.
TEST_F(PortWays, ATableOfItsOwnOpensItsDeviceZero)
{
    bind();
    Set_D2xxTable(&Way<0>::table);
    ASSERT_EQ(Open_ComPort(), 0);
    EXPECT_EQ(fakeWays[0].calls.front(), "FT_Open");
    EXPECT_TRUE(fakeWays[1].calls.empty());
    EXPECT_EQ(ChosenPort_Name(), "COM5");
}

}  // namespace
