// varokey-stick-sim and libvarokey-sim-stick.so as a user runs them: a real program behind
// a real pty, and the library loaded with dlopen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hand_made_packets.h"
#include "pty_client.h"
#include "sim_child.h"

using namespace std::chrono_literals;

namespace {

using GetSerialNumber = int (*)(char*);
using InitSwDownLoad = int (*)();

class StickLibrary {
public:
    StickLibrary() { handle_ = ::dlopen(VAROKEY_SIM_STICK_LIBRARY, RTLD_NOW | RTLD_LOCAL); }
    ~StickLibrary()
    {
        if (handle_)
            ::dlclose(handle_);
    }
    template <typename F>
    F Symbol(const char* name) const
    {
        return handle_ ? reinterpret_cast<F>(::dlsym(handle_, name)) : nullptr;
    }
    void* handle_ = nullptr;
};

// Points the library at `socket` for the life of the object.
class SocketEnvironment {
public:
    explicit SocketEnvironment(const std::string& socket) { ::setenv("VAROKEY_SIM_SOCKET", socket.c_str(), 1); }
    ~SocketEnvironment() { ::unsetenv("VAROKEY_SIM_SOCKET"); }
};

}  // namespace

TEST(StickSimLibrary, ReadsTheIdentityAndSwitchesTheStickIntoDownloadMode)
{
    SimChild sim({});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    SocketEnvironment environment(sim.SocketPath());
    StickLibrary library;
    ASSERT_NE(library.handle_, nullptr) << ::dlerror();

    for (const char* name : {"getSerialNumber", "_getSerialNumber"}) {
        const auto getSerialNumber = library.Symbol<GetSerialNumber>(name);
        ASSERT_NE(getSerialNumber, nullptr) << name;
        char info[100];
        std::memset(info, 0x55, sizeof info);
        ASSERT_EQ(getSerialNumber(info), 0) << name;
        EXPECT_STREQ(info, "VARO-KEY #4711000815 FW-0111") << name;
        EXPECT_EQ(std::strlen(info), 28u);
        EXPECT_EQ(info[29], 0x55) << "wrote past the text's zero byte";
    }

    // Application mode: the stick ignores the boot loader protocol.
    PtyClient line(sim.PtyPath());
    ASSERT_TRUE(line.IsOpen());
    ASSERT_TRUE(line.Write(Stuff(RebootPacket)));
    EXPECT_TRUE(line.Read(3, 300ms).empty());

    for (const char* name : {"initSwDownLoad", "_initSwDownLoad"}) {
        const auto initSwDownLoad = library.Symbol<InitSwDownLoad>(name);
        ASSERT_NE(initSwDownLoad, nullptr) << name;
        EXPECT_EQ(initSwDownLoad(), 0) << name;
    }
    ASSERT_TRUE(line.Write(Stuff(RebootPacket)));
    EXPECT_EQ(line.Read(3, 2000ms), Ack);

    // SIGTERM ends it cleanly and takes the socket away.
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(sim.SocketPath()));
}

TEST(StickSimLibrary, ShortFormCarriesNoFirmware)
{
    SimChild sim({"--short-form", "--serial", "0123456789"});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    SocketEnvironment environment(sim.SocketPath());
    StickLibrary library;
    const auto getSerialNumber = library.Symbol<GetSerialNumber>("getSerialNumber");
    ASSERT_NE(getSerialNumber, nullptr) << ::dlerror();
    char info[100] = {};
    ASSERT_EQ(getSerialNumber(info), 0);
    EXPECT_STREQ(info, "VARO-KEY #0123456789");
}

TEST(StickSimLibrary, WithoutAVirtualStickBothCallsFailAndTheBufferStaysAsItWas)
{
    const std::string nowhere =
        (std::filesystem::temp_directory_path() / "varokey-no-such-stick.sock").string();
    SocketEnvironment environment(nowhere);
    StickLibrary library;
    const auto getSerialNumber = library.Symbol<GetSerialNumber>("getSerialNumber");
    const auto initSwDownLoad = library.Symbol<InitSwDownLoad>("initSwDownLoad");
    ASSERT_NE(getSerialNumber, nullptr) << ::dlerror();
    ASSERT_NE(initSwDownLoad, nullptr);
    char info[100];
    std::memset(info, 0x55, sizeof info);
    EXPECT_NE(getSerialNumber(info), 0);
    EXPECT_NE(initSwDownLoad(), 0);
    for (char c : info)
        ASSERT_EQ(c, 0x55);
}

TEST(StickSimProgram, RefusesASocketAnotherVirtualStickServes)
{
    SimChild first({});
    std::string error;
    ASSERT_TRUE(first.Start(&error)) << error;
    const std::string program = VAROKEY_STICK_SIM;
    const std::string command = program + " --socket " + first.SocketPath() + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(std::filesystem::exists(first.SocketPath()));
}

// A pty has no line speed; the program must make the frame take as long as on the wire.
TEST(StickSimProgram, PacesTheLineAndAddsLatencyAndFlashTime)
{
    SimChild sim({"--download-mode", "--latency", "30", "--flash-ms", "50"});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    PtyClient line(sim.PtyPath());
    const Bytes frame = Stuff(DataBlock(0x8000, Bytes(256, 0x00)));  // every byte escaped
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(line.Write(frame));
    ASSERT_EQ(line.Read(3, 3000ms), Ack);
    const auto took = std::chrono::steady_clock::now() - start;
    const auto lineTime = std::chrono::microseconds((frame.size() + Ack.size()) * 10'000'000 / 115200);
    EXPECT_GE(took, lineTime + 80ms) << "frame of " << frame.size() << " bytes";
}

TEST(StickSimProgram, OnceEndsAfterTheRebootAndReportsWhatItHolds)
{
    SimChild sim({"--download-mode", "--no-pacing", "--once"});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    PtyClient line(sim.PtyPath());
    ASSERT_TRUE(line.Write(Stuff(DataBlock(0x8000, {'a', 'b', 'c'}))));
    ASSERT_EQ(line.Read(3, 2000ms), Ack);
    ASSERT_TRUE(line.Write(Stuff(RebootPacket)));
    ASSERT_EQ(line.Read(3, 2000ms), Ack);
    EXPECT_EQ(sim.WaitForExit(5000ms), 0);

    const std::string report = sim.Report();
    EXPECT_EQ(JsonField(report, "packets"), "2");
    EXPECT_EQ(JsonField(report, "image_size"), "3");
    EXPECT_EQ(JsonField(report, "image_crc"), std::to_string(ZlibBootCrc({'a', 'b', 'c'}, 3)));
    EXPECT_EQ(JsonField(report, "header_received"), "false");
    EXPECT_EQ(JsonField(report, "booted"), "false");
    EXPECT_EQ(JsonField(report, "firmware"), "\" FW-0111\"");
}

TEST(StickSimProgram, CloseAfterHangsUpTheLineAfterAnsweringThatPacket)
{
    SimChild sim({"--download-mode", "--no-pacing", "--close-after", "1"});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    PtyClient line(sim.PtyPath());
    ASSERT_TRUE(line.Write(Stuff(RebootPacket)));
    EXPECT_EQ(line.Read(3, 2000ms), Ack);
    EXPECT_TRUE(line.HungUp(3000ms));
    EXPECT_EQ(sim.WaitForExit(5000ms), 0);
    EXPECT_EQ(JsonField(sim.Report(), "line_closed"), "true");
}

namespace {

struct Output {
    int exitCode = -1;
    std::string text;  // standard output and error together
};

Output runSim(const std::string& arguments)
{
    const std::string command = std::string(VAROKEY_STICK_SIM) + " " + arguments + " 2>&1";
    Output output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.text.append(buffer, n);
    const int status = ::pclose(pipe);
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

}  // namespace

TEST(StickSimProgram, HelpVersionAndUsageErrors)
{
    for (const char* help : {"-h", "--help"}) {
        const Output out = runSim(help);
        EXPECT_EQ(out.exitCode, 0);
        EXPECT_EQ(out.text.rfind("Usage: varokey-stick-sim", 0), 0u) << out.text;
        EXPECT_NE(out.text.find("--late LIST"), std::string::npos);
    }
    for (const char* version : {"-V", "--version"}) {
        const Output out = runSim(version);
        EXPECT_EQ(out.exitCode, 0);
        EXPECT_EQ(out.text, std::string("varokey-stick-sim ") + VAROKEY_VERSION + "\n");
    }
    const Output bogus = runSim("--bogus");
    EXPECT_EQ(bogus.exitCode, 2);
    EXPECT_EQ(bogus.text, "varokey-stick-sim: unknown option --bogus; try --help\n");
    const Output missing = runSim("--late");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.text, "varokey-stick-sim: --late needs a value; try --help\n");
}

// The report and path files go through a fresh temporary file: a symlink planted where
// the temporary used to be written ("FILE.tmp") is neither followed nor removed.
TEST(StickSimProgram, PlantedTemporarySymlinkIsNotWrittenThrough)
{
    SimChild sim({"--download-mode", "--no-pacing", "--once"});
    const std::filesystem::path victim = std::filesystem::temp_directory_path() /
                                         ("varokey-victim-" + std::to_string(::getpid()));
    std::filesystem::remove(victim);
    std::string error;
    // The child's directory exists once constructed; plant before it writes anything.
    const std::filesystem::path dir = sim.Directory();
    std::filesystem::create_symlink(victim, dir / "report.json.tmp");
    ASSERT_TRUE(sim.Start(&error)) << error;
    EXPECT_EQ(sim.Stop(), 0);

    EXPECT_FALSE(std::filesystem::exists(victim)) << "written through the planted symlink";
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "report.json.tmp"));
    EXPECT_FALSE(sim.Report().empty());
    std::filesystem::remove(victim);
}

// A control socket of another user may be a stick of that user's making: the library
// does not take its identity, and the program does not serve on it.
TEST(StickSimProgram, SocketOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a socket to another user";
    SimChild sim({});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    ASSERT_EQ(::chown(sim.SocketPath().c_str(), 65534, 65534), 0) << std::strerror(errno);

    {
        SocketEnvironment environment(sim.SocketPath());
        StickLibrary library;
        const auto getSerialNumber = library.Symbol<GetSerialNumber>("getSerialNumber");
        ASSERT_NE(getSerialNumber, nullptr);
        char info[100] = {};
        EXPECT_NE(getSerialNumber(info), 0);
        EXPECT_EQ(info[0], 0) << "the identity behind a foreign socket was taken";
    }

    // A socket file of another user where the program would listen, nobody serving it.
    const std::filesystem::path foreign = std::filesystem::path(sim.Directory()) / "foreign.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, foreign.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    const Output out = runSim("--socket " + foreign.string());
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_NE(out.text.find("belongs to another user"), std::string::npos) << out.text;
    EXPECT_TRUE(std::filesystem::exists(foreign));
}
