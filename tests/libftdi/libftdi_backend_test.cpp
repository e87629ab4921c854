// The libftdi backend against the real libftdi and the real USB bus of this machine.
// Build machines have no FTDI converter, so the "no device" path is what runs there; a test
// that would touch an attached converter runs only when VAROKEY_TEST_FTDI allows it.

#include <gtest/gtest.h>

#include <ftdi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "serial/d2xx_table.h"
#include "report/diagnostics.h"
#include "serial/serial_backend.h"
#include "serial/backends/backend_libftdi.h"
#include "serial/serial_channel.h"
#include "tests/support/last_outputs.h"
#include "report/main_window_outputs.h"

namespace {

// FTDI converters on the bus, counted the way the backend looks for them.
int attachedConverters()
{
    ftdi_context* ftdi = ftdi_new();
    if (!ftdi)
        return 0;
    ftdi_device_list* list = nullptr;
    const int found = ftdi_usb_find_all(ftdi, &list, 0, 0);
    ftdi_list_free(&list);
    ftdi_free(ftdi);
    return std::max(found, 0);
}

bool hardwareAllowed()
{
    const char* allow = std::getenv("VAROKEY_TEST_FTDI");
    return allow && *allow && std::string(allow) != "0";
}

class LibftdiBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        Set_DiagnosticSink([this](const std::string& text) { diagnostics.push_back(text); });
        Set_MainWindowOutputs(&log);
    }
    void TearDown() override
    {
        Set_D2xxTable(nullptr);
        Set_MainWindowOutputs(nullptr);
        Set_DiagnosticSink(nullptr);
    }

    const D2xxTable& table()
    {
        std::string error;
        const D2xxTable* prepared = Prepare_LibftdiBackend({"libftdi", "", ""}, {}, &error).calls;
        EXPECT_NE(prepared, nullptr) << error;
        return *prepared;
    }

    std::vector<std::string> diagnostics;
    LastOutputs log;
};

TEST_F(LibftdiBackend, IsOfferedAndInstalledBySelection)
{
    const auto names = Available_SerialBackends();
    EXPECT_NE(std::find(names.begin(), names.end(), "libftdi"), names.end());

    std::string error;
    ASSERT_TRUE(Select_SerialBackend({"libftdi", "", ""}, &error)) << error;
    EXPECT_EQ(Active_D2xxTable().FT_Open, table().FT_Open);
    EXPECT_EQ(Active_D2xxTable().FT_SetTimeouts, table().FT_SetTimeouts);
}

TEST_F(LibftdiBackend, RefusesATtyPortItCannotHonour)
{
    std::string error;
    EXPECT_FALSE(Select_SerialBackend({"libftdi", "/dev/ttyUSB0", ""}, &error));
    EXPECT_NE(error.find("/dev/ttyUSB0"), std::string::npos) << error;
    EXPECT_NE(error.find("--backend tty"), std::string::npos) << error;
}

TEST_F(LibftdiBackend, NoConverterFailsTheOpenWithAnExplanation)
{
    if (attachedConverters() > 0)
        GTEST_SKIP() << "an FTDI converter is attached: the \"no device\" path cannot be "
                        "tested on this machine";

    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1);
    EXPECT_NE(table().FT_Open(0, &handle), FT_OK);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].find("libftdi"), std::string::npos) << diagnostics[0];
    EXPECT_NE(diagnostics[0].find("VARO-Adapter"), std::string::npos) << diagnostics[0];

    // Through the channel: step 1 fails, nothing is logged, and the close that the failed
    // run still makes does no harm.
    std::string error;
    ASSERT_TRUE(Select_SerialBackend({"libftdi", "", ""}, &error)) << error;
    EXPECT_EQ(Open_ComPort(), -1);
    Close_ComPort();
    EXPECT_TRUE(log.lines.empty());
}

// A handle the backend did not give out (none, or a stray pointer) must be refused by every
// function rather than dereferenced.
TEST_F(LibftdiBackend, EveryFunctionRefusesAForeignHandle)
{
    const D2xxTable& ft = table();
    int stray = 0;
    for (FT_HANDLE handle : {static_cast<FT_HANDLE>(nullptr), static_cast<FT_HANDLE>(&stray)}) {
        SCOPED_TRACE(handle ? "stray pointer" : "null handle");
        std::uint8_t byte = 0x55;
        std::uint32_t moved = 7;
        EXPECT_EQ(ft.FT_Read(handle, &byte, 1, &moved), FT_INVALID_HANDLE);
        EXPECT_EQ(moved, 0u);
        moved = 7;
        EXPECT_EQ(ft.FT_Write(handle, &byte, 1, &moved), FT_INVALID_HANDLE);
        EXPECT_EQ(moved, 0u);
        EXPECT_EQ(ft.FT_ResetDevice(handle), FT_INVALID_HANDLE);
        EXPECT_EQ(ft.FT_SetBaudRate(handle, 115200), FT_INVALID_HANDLE);
        EXPECT_EQ(ft.FT_SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE),
                  FT_INVALID_HANDLE);
        EXPECT_EQ(ft.FT_SetFlowControl(handle, FT_FLOW_NONE, 0, 0), FT_INVALID_HANDLE);
        EXPECT_EQ(ft.FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_INVALID_HANDLE);
        EXPECT_EQ(ft.FT_SetTimeouts(handle, 1, 0), FT_INVALID_HANDLE);
        EXPECT_EQ(ft.FT_Close(handle), FT_INVALID_HANDLE);
    }
    EXPECT_TRUE(diagnostics.empty());
}

// With a converter attached and VAROKEY_TEST_FTDI=1: device 0 opens, takes the channel's
// settings, a read with nothing waiting comes back within the time-out, and the handle is
// dead after the close. Nothing is written to the converter.
TEST_F(LibftdiBackend, RealConverterOpensConfiguresAndPolls)
{
    if (attachedConverters() == 0)
        GTEST_SKIP() << "no FTDI converter attached";
    if (!hardwareAllowed())
        GTEST_SKIP() << "an FTDI converter is attached; set VAROKEY_TEST_FTDI=1 to let this "
                        "test open it (nothing is written to it)";

    const D2xxTable& ft = table();
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(ft.FT_Open(0, &handle), FT_OK)
        << (diagnostics.empty() ? std::string() : diagnostics.back());
    EXPECT_EQ(ft.FT_ResetDevice(handle), FT_OK);
    EXPECT_EQ(ft.FT_SetBaudRate(handle, 115200), FT_OK);
    EXPECT_EQ(ft.FT_SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE),
              FT_OK);
    EXPECT_EQ(ft.FT_SetFlowControl(handle, FT_FLOW_NONE, 0, 0), FT_OK);
    EXPECT_EQ(ft.FT_SetTimeouts(handle, 1, 0), FT_OK);
    EXPECT_EQ(ft.FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);

    // The channel polls: a read must come back promptly whether or not a byte is there.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
        std::uint8_t byte = 0;
        std::uint32_t got = 99;
        ASSERT_EQ(ft.FT_Read(handle, &byte, 1, &got), FT_OK);
        ASSERT_LE(got, 1u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    EXPECT_EQ(ft.FT_Close(handle), FT_OK);
    EXPECT_EQ(ft.FT_Close(handle), FT_INVALID_HANDLE);
}

}  // namespace
