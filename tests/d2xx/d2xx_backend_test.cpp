// The d2xx backend: FTDI's library loaded at run time, here a stand-in built by the test
// suite (d2xx_standin.cpp), driven through the real serial channel.

#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "serial/d2xx_table.h"
#include "report/diagnostics.h"
#include "serial/line_status.h"
#include "serial/serial_backend.h"
#include "serial/backends/backend_d2xx.h"
#include "serial/serial_channel.h"

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The stand-in's control functions, reached in the copy the backend has loaded.
class StandIn {
public:
    explicit StandIn(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_NOLOAD)) {}
    ~StandIn()
    {
        if (handle_)
            dlclose(handle_);
    }
    bool Loaded() const { return handle_ != nullptr; }
    void Reset() { function<void (*)()>("StandIn_Reset")(); }
    void Fail(const char* name, unsigned status)
    {
        function<void (*)(const char*, unsigned)>("StandIn_Fail")(name, status);
    }
    void WriteNothing(bool on = true) { function<void (*)(int)>("StandIn_WriteNothing")(on); }
    void Receive(const std::string& bytes)
    {
        function<void (*)(const unsigned char*, unsigned)>("StandIn_Receive")(
            reinterpret_cast<const unsigned char*>(bytes.data()),
            static_cast<unsigned>(bytes.size()));
    }
    void ComPort(int number) { function<void (*)(int)>("StandIn_ComPort")(number); }
    std::string Calls() { return function<const char* (*)()>("StandIn_Calls")(); }

private:
    template <typename F>
    F function(const char* name)
    {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_;
};

struct Variant {
    const char* name;
    const char* path;
};

void PrintTo(const Variant& variant, std::ostream* os)
{
    *os << variant.name;
}

// Both the 32-bit types of current FTDI releases and the 64-bit ones of older releases.
class D2xxChannelTest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        Set_DiagnosticSink([this](const std::string& text) { diagnostics += text + "\n"; });
        select("");
        standIn_ = std::make_unique<StandIn>(GetParam().path);
        ASSERT_TRUE(standIn_->Loaded());
        standIn_->Reset();
        Clear_LineLost();
    }
    void TearDown() override
    {
        Close_ComPort();
        Set_D2xxTable(nullptr);
        Set_DiagnosticSink(nullptr);
        Clear_LineLost();
    }
    void select(const std::string& port)
    {
        SerialBackendOptions options;
        options.backend = "d2xx";
        options.port = port;
        options.d2xxLibrary = GetParam().path;
        std::string error;
        ASSERT_TRUE(Select_SerialBackend(options, &error)) << error;
    }
    std::string diagnostics;
    StandIn& standIn() { return *standIn_; }

private:
    std::unique_ptr<StandIn> standIn_;
};

// The converter is set up to send each answer as soon as its frame end byte 0x01 is in
// (event character, short latency timer) and put back at close; a frame leaves in one
// FT_Write, when its answer is read.
TEST_P(D2xxChannelTest, ChannelCallsTheLibraryWithItsArguments)
{
    ASSERT_EQ(Open_ComPort(), 0);
    standIn().Receive(std::string("\xFF", 1));
    Write_ComByte(0x00);
    Write_ComByte(0x01);  // a frame end: the stand-in's boot loader answers 00 06 01
    EXPECT_EQ(Read_ComByte(), 0xFF);
    EXPECT_EQ(Read_ComByte(), 0x00);
    EXPECT_EQ(Read_ComByte(), 0x06);
    EXPECT_EQ(Read_ComByte(), 0x01);
    EXPECT_EQ(Read_ComByte(), -1);
    Close_ComPort();

    EXPECT_EQ(standIn().Calls(),
              "FT_Open 0\n"
              "FT_SetLatencyTimer 2\n"
              "FT_SetChars 1 1 0 0\n"
              "FT_ResetDevice\n"
              "FT_SetLatencyTimer 2\n"  // in case the reset restored the chip's defaults
              "FT_SetChars 1 1 0 0\n"
              "FT_SetBaudRate 115200\n"
              "FT_SetDataCharacteristics 8 0 0\n"
              "FT_SetFlowControl 0 0 0\n"
              "FT_SetTimeouts 1 0\n"
              "FT_Purge 3\n"
              "FT_Write 2 00\n"
              "FT_Read 1 -> 1\n"
              "FT_Read 1 -> 1\n"
              "FT_Read 1 -> 1\n"
              "FT_Read 1 -> 1\n"
              "FT_Read 1 -> 0\n"
              "FT_SetChars 0 0 0 0\n"
              "FT_SetLatencyTimer 16\n"
              "FT_Close\n");
    EXPECT_EQ(diagnostics, "");
}

// A status other than FT_OK from any of the library's functions is a failure, whatever
// lies in the upper half of the wide variant's status.
TEST_P(D2xxChannelTest, LibraryFailuresReachTheChannel)
{
    const struct {
        const char* function;
        int result;
    } steps[] = {{"FT_Open", -1},        {"FT_ResetDevice", -2},
                 {"FT_SetBaudRate", -3}, {"FT_SetDataCharacteristics", -4},
                 {"FT_SetFlowControl", -5}, {"FT_SetTimeouts", -6},
                 {"FT_Purge", -7}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.function);
        standIn().Reset();
        standIn().Fail(step.function, FT_IO_ERROR);
        EXPECT_EQ(Open_ComPort(), step.result);
        const std::string calls = standIn().Calls();
        EXPECT_TRUE(contains(calls, std::string(step.function))) << calls;
        EXPECT_EQ(contains(calls, "FT_Close"), step.result != -1) << calls;
    }

    standIn().Reset();
    ASSERT_EQ(Open_ComPort(), 0);
    standIn().Receive("x");
    standIn().Fail("FT_Read", FT_OTHER_ERROR);
    EXPECT_EQ(Read_ComByte(), -1);
}

// A frame the library does not take is dropped whole, and the next frame goes out on its
// own: the run's answer time-out resends the packet.
TEST_P(D2xxChannelTest, AFrameTheLibraryDidNotTakeIsDropped)
{
    ASSERT_EQ(Open_ComPort(), 0);
    standIn().WriteNothing();
    Write_ComByte(0x42);
    Write_ComByte(0x01);
    EXPECT_EQ(Read_ComByte(), -1);
    standIn().WriteNothing(false);
    Write_ComByte(0x43);
    Write_ComByte(0x01);
    EXPECT_EQ(Read_ComByte(), 0x00);
    const std::string calls = standIn().Calls();
    EXPECT_TRUE(contains(calls, "FT_Write 2 42\nFT_Read 1 -> 0\nFT_Write 2 43\n")) << calls;
    EXPECT_FALSE(Line_Lost());
}

// The library's words for a converter that went away end the run at once, with a reason
// that names the library, the call and its status.
TEST_P(D2xxChannelTest, AConverterThatIsGoneLosesTheLine)
{
    const struct {
        const char* function;
        FT_STATUS status;
        const char* name;
    } cases[] = {{"FT_Read", FT_IO_ERROR, "FT_IO_ERROR"},
                 {"FT_Read", FT_DEVICE_NOT_FOUND, "FT_DEVICE_NOT_FOUND"},
                 {"FT_Write", FT_IO_ERROR, "FT_IO_ERROR"},
                 {"FT_Write", FT_DEVICE_NOT_FOUND, "FT_DEVICE_NOT_FOUND"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.name);
        standIn().Reset();
        Clear_LineLost();
        ASSERT_EQ(Open_ComPort(), 0);
        standIn().Fail(c.function, c.status);
        Write_ComByte(0x01);
        EXPECT_EQ(Read_ComByte(), -1);
        ASSERT_TRUE(Line_Lost());
        const std::string& reason = Line_LostReason();
        EXPECT_TRUE(contains(reason, GetParam().path)) << reason;
        EXPECT_TRUE(contains(reason, std::string(c.function) + ": " + c.name))
            << reason;
        EXPECT_TRUE(contains(reason, "VARO-Adapter")) << reason;
        Close_ComPort();
    }

    // Any other failure of a read is no lost line.
    standIn().Reset();
    Clear_LineLost();
    ASSERT_EQ(Open_ComPort(), 0);
    standIn().Fail("FT_Read", FT_OTHER_ERROR);
    EXPECT_EQ(Read_ComByte(), -1);
    EXPECT_FALSE(Line_Lost());
}

// --port names a converter by its USB serial number; the listing shows it.
TEST_P(D2xxChannelTest, ChoosesAndListsConvertersBySerialNumber)
{
    SerialBackendOptions options;
    options.backend = "d2xx";
    options.d2xxLibrary = GetParam().path;
    std::string error;
    const auto converters = List_D2xxConverters(options, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(converters.size(), 1u);
    EXPECT_EQ(converters[0].backend, "d2xx");
    EXPECT_EQ(converters[0].port, "0");
    EXPECT_EQ(converters[0].serial, "STANDIN1");
    EXPECT_EQ(converters[0].product, "FT232R USB UART");

    select("STANDIN1");
    ASSERT_EQ(Open_ComPort(), 0);
    Close_ComPort();
    EXPECT_TRUE(standIn().Calls().starts_with("FT_OpenEx STANDIN1 1\n")) << standIn().Calls();

    select("OTHER999");
    EXPECT_EQ(Open_ComPort(), -1);
    EXPECT_TRUE(contains(diagnostics, "OTHER999")) << diagnostics;

    // A serial device of the tty backend is no converter's serial number.
    options.port = "/dev/ttyUSB0";
    EXPECT_FALSE(Select_SerialBackend(options, &error));
    EXPECT_TRUE(contains(error, "/dev/ttyUSB0")) << error;
    EXPECT_TRUE(contains(error, "--backend tty")) << error;
}

// Without --backend on Windows the converter Windows lists on a COM port goes through the
// library first, found by its USB serial number, and only where the library puts it on that
// COM port; any other is not this way's, and the converter is left untouched for the next
// way, the COM port.
TEST_P(D2xxChannelTest, AConverterOfAComPortIsTakenOnlyOnThatPort)
{
    SerialBackendOptions options;
    options.d2xxLibrary = GetParam().path;
    std::string error;
    const BoundTable bound = Prepare_D2xxBackend(
        options, ConverterInfo{"com", "COM5", {}, "USB Serial Port (COM5)", "STANDIN1"}, &error);
    ASSERT_NE(bound.calls, nullptr) << error;
    const struct {
        int comPort;
        const char* notMine;
    } cases[] = {{5, ""}, {7, "STANDIN1 on COM7, not COM5"}, {-1, "on no COM port, not COM5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comPort);
        standIn().Reset();
        standIn().ComPort(c.comPort);
        FT_HANDLE handle = nullptr;
        std::string notMine;
        const FT_STATUS opened = bound.open(bound.converter, &handle, &notMine);
        EXPECT_TRUE(contains(notMine, c.notMine)) << notMine;
        const std::string calls = standIn().Calls();
        EXPECT_TRUE(calls.starts_with("FT_OpenEx STANDIN1 1\nFT_GetComPortNumber\n")) << calls;
        if (*c.notMine) {
            EXPECT_NE(opened, FT_OK);
            EXPECT_EQ(handle, nullptr);
            EXPECT_TRUE(calls.ends_with("FT_GetComPortNumber\nFT_Close\n")) << calls;
        } else {
            ASSERT_EQ(opened, FT_OK);
            EXPECT_TRUE(contains(calls, "FT_SetLatencyTimer 2")) << calls;
            EXPECT_EQ(bound.calls->FT_Close(handle), FT_OK);
        }
    }

    // Without its USB serial number the library cannot tell which converter it is.
    standIn().Reset();
    const BoundTable unknown =
        Prepare_D2xxBackend(options, ConverterInfo{"com", "COM5", {}, {}, {}}, &error);
    FT_HANDLE handle = nullptr;
    std::string notMine;
    EXPECT_NE(unknown.open(unknown.converter, &handle, &notMine), FT_OK);
    EXPECT_TRUE(contains(notMine, "USB serial number of COM5 is not known")) << notMine;
    EXPECT_EQ(standIn().Calls(), "");
    EXPECT_EQ(diagnostics, "");  // none of this is the user's business unless no way opens it
}

INSTANTIATE_TEST_SUITE_P(Libraries, D2xxChannelTest,
                         ::testing::Values(Variant{"Current", D2XX_STANDIN_PATH},
                                           Variant{"Wide", D2XX_STANDIN_WIDE_PATH}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(D2xxBackendTest, LibraryLackingOneFunctionIsNotUsed)
{
    SerialBackendOptions options;
    options.backend = "d2xx";
    options.d2xxLibrary = D2XX_STANDIN_WITHOUT_PURGE_PATH;
    std::string error;
    EXPECT_EQ(Prepare_D2xxBackend(options, {}, &error).calls, nullptr);
    EXPECT_TRUE(contains(error, D2XX_STANDIN_WITHOUT_PURGE_PATH)) << error;
    EXPECT_TRUE(contains(error, "FT_Purge")) << error;
    EXPECT_TRUE(contains(error, "undefined symbol")) << error;  // the loader's words
    EXPECT_TRUE(contains(error, "--backend tty")) << error;

    // Nothing of it stays loaded.
    void* handle = dlopen(D2XX_STANDIN_WITHOUT_PURGE_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(handle, nullptr);
    if (handle)
        dlclose(handle);
}

TEST(D2xxBackendTest, MissingLibraryNamesItAndTheLoadersReason)
{
    if (void* installed = dlopen("libftd2xx.so", RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL)) {
        dlclose(installed);
        GTEST_SKIP() << "FTDI's libftd2xx.so is installed on this machine";
    }
    if (void* installed = dlopen("libftd2xx.so", RTLD_LAZY | RTLD_LOCAL)) {
        dlclose(installed);
        GTEST_SKIP() << "FTDI's libftd2xx.so is installed on this machine";
    }
    SerialBackendOptions options;
    options.backend = "d2xx";
    std::string error;
    EXPECT_FALSE(Select_SerialBackend(options, &error));
    EXPECT_EQ(error,
              "FTDI's D2XX library libftd2xx.so could not be loaded: libftd2xx.so: cannot open "
              "shared object file: No such file or directory; install FTDI's D2XX driver or use "
              "--backend tty");
}

}  // namespace
