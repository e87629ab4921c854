// The d2xx backend: FTDI's library loaded at run time, here a stand-in built by the test
// suite (d2xx_standin.cpp), driven through the real serial channel.

#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "stick/d2xx_table.h"
#include "stick/serial_backend.h"
#include "stick/serial_backends_internal.h"
#include "stick/serial_channel.h"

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
    void WriteNothing() { function<void (*)(int)>("StandIn_WriteNothing")(1); }
    void Receive(const std::string& bytes)
    {
        function<void (*)(const unsigned char*, unsigned)>("StandIn_Receive")(
            reinterpret_cast<const unsigned char*>(bytes.data()),
            static_cast<unsigned>(bytes.size()));
    }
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
        SerialBackendOptions options;
        options.backend = "d2xx";
        options.d2xxLibrary = GetParam().path;
        std::string error;
        ASSERT_TRUE(Select_SerialBackend(options, &error)) << error;
        standIn_ = std::make_unique<StandIn>(GetParam().path);
        ASSERT_TRUE(standIn_->Loaded());
        standIn_->Reset();
    }
    void TearDown() override
    {
        Close_ComPort();
        Set_D2xxTable(nullptr);
    }
    StandIn& standIn() { return *standIn_; }

private:
    std::unique_ptr<StandIn> standIn_;
};

TEST_P(D2xxChannelTest, ChannelRunsAllTenFunctionsWithTheirArguments)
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
              "FT_ResetDevice\n"
              "FT_SetBaudRate 115200\n"
              "FT_SetDataCharacteristics 8 0 0\n"
              "FT_SetFlowControl 0 0 0\n"
              "FT_SetTimeouts 1 0\n"
              "FT_Purge 3\n"
              "FT_Write 1 00\n"
              "FT_Write 1 01\n"
              "FT_Read 1 -> 1\n"
              "FT_Read 1 -> 1\n"
              "FT_Read 1 -> 1\n"
              "FT_Read 1 -> 1\n"
              "FT_Read 1 -> 0\n"
              "FT_Close\n");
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
    standIn().Fail("FT_Read", FT_IO_ERROR);
    EXPECT_EQ(Read_ComByte(), -1);
}

// A count of 0 bytes written stays 0 through the backend: the channel tries ten times.
TEST_P(D2xxChannelTest, WriteThatMovesNothingIsTriedTenTimes)
{
    ASSERT_EQ(Open_ComPort(), 0);
    standIn().WriteNothing();
    Write_ComByte(0x42);
    const std::string calls = standIn().Calls();
    std::size_t writes = 0;
    for (std::size_t at = calls.find("FT_Write 1 42"); at != std::string::npos;
         at = calls.find("FT_Write 1 42", at + 1))
        ++writes;
    EXPECT_EQ(writes, 10u) << calls;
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
    EXPECT_EQ(Prepare_D2xxBackend(options, &error), nullptr);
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
