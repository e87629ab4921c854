// The update run as a user runs it: Run_Update with the kernel's tty backend, writing into
// a real pseudo-terminal behind which varokey-stick-sim plays the stick's boot loader.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "sim_child.h"
#include "report/diagnostics.h"
#include "serial/serial_backend.h"
#include "transfer/firmware_payload.h"
#include "tests/support/last_outputs.h"
#include "report/main_window_outputs.h"
#include "transfer/run_failure.h"
#include "transfer/update_run.h"

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t PacketsOfAFullRun = 121 + 1 + 1;  // data blocks, header, reboot

std::uint32_t embeddedImageCrc()
{
    return static_cast<std::uint32_t>(crc32(0xFFFFFFFFul, FirmwareImage, FirmwareImageSize)) ^ 0xFFFFFFFFu;
}

struct RunResult {
    LastOutputs outputs;
    std::vector<std::string> diagnostics;
    std::chrono::steady_clock::duration took{};
    RunOutcome outcome;
};

// One update run against the virtual stick's pty, as a front end starts it.
void runUpdate(const std::string& pty, RunResult* result)
{
    SerialBackendOptions serial;
    serial.backend = "tty";
    serial.port = pty;
    std::string error;
    ASSERT_TRUE(Select_SerialBackend(serial, &error)) << error;
    Set_MainWindowOutputs(&result->outputs);
    Set_DiagnosticSink([result](const std::string& message) { result->diagnostics.push_back(message); });
    const auto start = std::chrono::steady_clock::now();
    result->outcome = Run_Update();
    result->took = std::chrono::steady_clock::now() - start;
    Set_DiagnosticSink(nullptr);
    Set_MainWindowOutputs(nullptr);
}

void expectDelivered(const RunResult& run, const std::string& report)
{
    EXPECT_EQ(run.outputs.status, "Datentransfer abgeschlossen");
    EXPECT_EQ(run.outputs.colour, clBlue);
    EXPECT_EQ(run.outputs.progress, 99);
    EXPECT_EQ(JsonField(report, "image_size"), std::to_string(FirmwareImageSize));
    EXPECT_EQ(JsonField(report, "image_crc"), std::to_string(embeddedImageCrc()));
    EXPECT_EQ(JsonField(report, "header_verified"), "true");
    EXPECT_EQ(JsonField(report, "booted"), "true");
    EXPECT_EQ(JsonField(report, "firmware"), "\" FW-0112\"");
}

}  // namespace

// Paced at 115200 baud, as a real converter delivers the answers: byte by byte, over many
// steps of the run.
TEST(UpdateOverPty, DeliversTheEmbeddedImageToAPacedStick)
{
    SimChild sim({"--download-mode", "--once"});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    RunResult run;
    runUpdate(sim.PtyPath(), &run);
    EXPECT_EQ(sim.WaitForExit(5000ms), 0) << "--once: the virtual stick ends after the reboot";

    const std::string report = sim.Report();
    expectDelivered(run, report);
    EXPECT_EQ(JsonField(report, "packets"), std::to_string(PacketsOfAFullRun));
    EXPECT_EQ(JsonField(report, "resends"), "0");
    EXPECT_EQ(JsonField(report, "rejected"), "0");
    EXPECT_EQ(JsonField(report, "header_size"), std::to_string(FirmwareImageSize));
    EXPECT_EQ(JsonField(report, "header_crc"), std::to_string(embeddedImageCrc()));
    EXPECT_EQ(run.outputs.Count("block sent"), static_cast<int>(PacketsOfAFullRun));
    EXPECT_EQ(run.outputs.Count("block received"), static_cast<int>(PacketsOfAFullRun));
    EXPECT_TRUE(run.diagnostics.empty()) << run.diagnostics.front();
}

// The virtual stick keeps running across updates and its library switches it each time,
// as the stick maker's library does: the second run finds it on the firmware it booted.
TEST(UpdateOverPty, FlashesTheSameStickTwiceThroughItsLibrary)
{
    SimChild sim({"--no-pacing"});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    ::setenv("VAROKEY_SIM_SOCKET", sim.SocketPath().c_str(), 1);
    void* library = ::dlopen(VAROKEY_SIM_STICK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    const auto getSerialNumber = reinterpret_cast<int (*)(char*)>(::dlsym(library, "getSerialNumber"));
    const auto initSwDownLoad = reinterpret_cast<int (*)()>(::dlsym(library, "initSwDownLoad"));
    ASSERT_TRUE(getSerialNumber && initSwDownLoad);

    char info[100] = {};
    ASSERT_EQ(getSerialNumber(info), 0);
    EXPECT_STREQ(info + 20, " FW-0111");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("update " + std::to_string(round));
        ASSERT_EQ(initSwDownLoad(), 0);
        RunResult run;
        runUpdate(sim.PtyPath(), &run);
        expectDelivered(run, sim.Report());
        EXPECT_EQ(JsonField(sim.Report(), "packets"), std::to_string(round * PacketsOfAFullRun));
        ASSERT_EQ(getSerialNumber(info), 0);
        EXPECT_STREQ(info + 20, " FW-0112");
    }
    ::dlclose(library);
    ::unsetenv("VAROKEY_SIM_SOCKET");
}

namespace {

struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    bool succeeds;
    std::uint32_t packets;  // packets the stick received in the whole run
    bool lineLost = false;  // the user is told that the port went away
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateOverPtyFaults : public testing::TestWithParam<FaultCase> {};

}  // namespace

TEST_P(UpdateOverPtyFaults, EndsAsTheBootLoaderLetsIt)
{
    const FaultCase& c = GetParam();
    std::vector<std::string> args{"--download-mode", "--no-pacing"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SimChild sim(args);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    RunResult run;
    runUpdate(sim.PtyPath(), &run);
    sim.Stop();  // the report is complete once the virtual stick has ended
    const std::string report = sim.Report();

    EXPECT_EQ(JsonField(report, "packets"), std::to_string(c.packets)) << report;
    if (c.succeeds) {
        expectDelivered(run, report);
        return;
    }
    EXPECT_EQ(run.outputs.status, "Fehler");
    EXPECT_EQ(run.outputs.colour, clRed);
    EXPECT_EQ(JsonField(report, "booted"), "false");
    // The longest way to fail: the 1 s pause, three lost frames that each cost their 3 s
    // time-out and the resend's time to answer (4 s), and a fourth time-out.
    EXPECT_LT(run.took, 32s);
    if (c.lineLost) {
        // Told once, naming the port, and the run did not wait out any time-out.
        ASSERT_EQ(run.diagnostics.size(), 1u);
        EXPECT_NE(run.diagnostics.front().find(sim.PtyPath()), std::string::npos)
            << run.diagnostics.front();
        EXPECT_EQ(run.outputs.Count(run.diagnostics.front()), 1);
        EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eLineLost);
        EXPECT_LT(run.took, 4s);
    }
}

// The faults the kernel's pty and the real clock can show and the in-process runs cannot:
// answers that arrive after the time-out or twice, into the real tty queue; a line that
// closes under the open port; and time-outs waited out at their full length. Every single
// fault on every frame, the refusal limit and the other answer shapes are covered by the
// in-process runs (tests/transfer: AnswerMatching, UpdateRun, Timeouts, Rejected); a cut-short
// answer and a noise byte are here too, as a real line delivers them in pieces.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateOverPtyFaults,
    testing::Values(
        // A late answer (after the time-out) and a doubled one must not shift the answers
        // against their packets: the refusal a few packets later is answered by sending
        // the refused packet again, and the image arrives whole.
        FaultCase{"LateAnswerThenARefusal", {"--late", "5", "--reject", "9"}, true,
                  PacketsOfAFullRun + 2},
        FaultCase{"DoubledAnswerThenARefusal", {"--double", "5", "--reject", "8"}, true,
                  PacketsOfAFullRun + 1},
        // A repeat of an answer long after it (here 1.5 s) must not let a refusal pass.
        FaultCase{"LateRepeatThenARefusal", {"--double", "60", "--double-ms", "1500", "--reject", "61"},
                  true, PacketsOfAFullRun + 1},
        // Block 121's answer repeated 400 ms later, the header refused on every send: the
        // repeat never passes for the header's answer. Refused twice, the header brings the
        // image once more (packets 124 to 244); then the header is refused to the limit.
        FaultCase{"LateRepeatAndAHeaderAlwaysRefused",
                  [] {
                      std::string refused = "122,123";
                      for (int n = 245; n <= 255; ++n)
                          refused += "," + std::to_string(n);
                      return std::vector<std::string>{"--double", "121", "--double-ms", "400",
                                                      "--reject", refused};
                  }(),
                  false, 255},
        // The header's refusal after the start of an acknowledgement whose frame end was
        // lost (00 06, then 00 07 01 10 ms later): the two are no acceptance, and the header
        // goes again (packet 123), then the reboot.
        FaultCase{"CutShortAcknowledgementBeforeTheHeadersRefusal",
                  {"--fragment", "122", "--reject", "122"}, true, PacketsOfAFullRun + 1},
        // The same at the reboot: the refusal may be the header's own, so the header goes
        // again (124), then the reboot (125).
        FaultCase{"CutShortAcknowledgementBeforeTheRebootsRefusal",
                  {"--fragment", "123", "--reject", "123"}, true, PacketsOfAFullRun + 2},
        // A lone 0x00 a second after the last block's answer is noise: it holds the header
        // back no longer than the wait before the header, and does not end the run.
        FaultCase{"NoiseByteASecondAfterTheLastBlocksAnswer", {"--noise", "121"}, true,
                  PacketsOfAFullRun},
        // Failures: the run must end by itself, report "Fehler", and go no further.
        FaultCase{"FourthSilenceEndsTheRun", {"--silent", "10,60,100,110"}, false, 110},
        FaultCase{"ClosedLineEndsTheRun", {"--close-after", "20"}, false, 20, true}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The port cannot be opened: the backend's reason, reported while the run tried, is what
// the front ends show after "Fehler".
TEST(UpdateOverPty, OpenFailureCarriesTheBackendsReason)
{
    RunResult run;
    runUpdate("/nonexistent/ttyUSB7", &run);

    EXPECT_EQ(run.outputs.status, "Fehler");
    const RunFailure& failure = Last_RunFailure();
    EXPECT_EQ(failure.kind, RunFailureKind::eOpenFailed);
    EXPECT_EQ(failure.openStep, -1);
    EXPECT_NE(failure.detail.find("Cannot open the serial port /nonexistent/ttyUSB7"),
              std::string::npos)
        << failure.detail;
    ASSERT_EQ(run.diagnostics.size(), 1u);
    EXPECT_EQ(run.diagnostics.front(), failure.detail);
}
