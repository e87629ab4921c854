// varokey-bench: runs full updates in this process (the update run over the tty backend)
// against varokey-stick-sim, which paces its pseudo-terminal at 115200 baud, and compares
// the wall time with what the line itself needs.
//
// The update is stop-and-wait: each packet is sent, then its answer awaited. So no run can
// be faster than the 1000 ms pause plus, for every packet, the time its frame and its
// answer frame take on the wire at 10 bit times per byte (8N1). That bound is computed
// from the bytes that actually went through the D2XX table, resends included.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

#include "sim/sim_launcher.h"
#include "stick/d2xx_table.h"
#include "stick/serial_backend.h"
#include "report/main_window_outputs.h"
#include "transfer/update_run.h"

namespace {

constexpr double bitsPerByte = 10.0;  // start bit, 8 data bits, stop bit
constexpr double baudRate = 115200.0;
constexpr double pauseSeconds = 1.0;  // the update run's wait before it opens the port

struct WireCount {
    unsigned long long written = 0;
    unsigned long long read = 0;
    unsigned long long framesWritten = 0;  // frame ends (0x01) sent: one per packet
};

WireCount wire;
D2xxTable backend;  // the tty backend's table, wrapped below

FT_STATUS countingWrite(FT_HANDLE handle, void* buffer, std::uint32_t toWrite,
                        std::uint32_t* written)
{
    const FT_STATUS status = backend.FT_Write(handle, buffer, toWrite, written);
    if (status == FT_OK && written) {
        wire.written += *written;
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        for (std::uint32_t i = 0; i < *written; ++i)
            wire.framesWritten += bytes[i] == 0x01;  // never stuffed: only the frame end
    }
    return status;
}

FT_STATUS countingRead(FT_HANDLE handle, void* buffer, std::uint32_t toRead,
                       std::uint32_t* returned)
{
    const FT_STATUS status = backend.FT_Read(handle, buffer, toRead, returned);
    if (status == FT_OK && returned)
        wire.read += *returned;
    return status;
}

// Keeps the outcome; the benchmark prints its own figures instead.
class OutcomeOnly final : public MainWindowOutputs {
public:
    void SetStatusColour(StatusColour) override {}
    void SetStatusText(const char* text) override { status = text ? text : ""; }
    void RepaintStatus() override {}
    void SetProgress(int) override {}
    void RepaintProgress() override {}
    void RepaintMainWindow() override {}
    void AppendLogLine(const char*) override {}
    std::string status;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Options {
    int latencyMs = 0;
    int runs = 3;
};

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: varokey-bench [--latency MS] [--runs N]\n"
                 "Runs N full updates (default 3) against varokey-stick-sim, paced at 115200\n"
                 "baud with the converter answer latency MS (default 0), and prints the wall\n"
                 "time, the stop-and-wait line-time bound, their ratio and the CPU time.\n");
}

bool parseNumber(const char* text, int min, int* value)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (!*text || *end || n < min || n > 100000)
        return false;
    *value = static_cast<int>(n);
    return true;
}

bool parse(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            usage(stdout);
            std::exit(0);
        }
        int* target = arg == "--latency" ? &options->latencyMs
                      : arg == "--runs"  ? &options->runs
                                         : nullptr;
        const int min = arg == "--runs" ? 1 : 0;
        if (!target || i + 1 >= argc || !parseNumber(argv[++i], min, target)) {
            std::fprintf(stderr, "varokey-bench: bad argument \"%s\"\n", arg.c_str());
            usage(stderr);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, &options))
        return 2;

    OutcomeOnly outputs;
    Set_MainWindowOutputs(&outputs);
    // Other work on the machine delays both processes' wake-ups; say how busy it was.
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("varokey-bench: %d update(s) against the virtual stick, 115200 baud, "
                "converter latency %d ms (load average %.2f)\n",
                options.runs, options.latencyMs, load[0]);

    double worstRatio = 0;
    double worstCpuShare = 0;
    for (int run = 1; run <= options.runs; ++run) {
        // A fresh virtual stick each time: after a good update it boots the new image
        // and leaves download mode.
        SimulatorProcess simulator;
        SimulatorLaunch launch;
        launch.downloadMode = true;
        launch.extraArgs = {"--latency", std::to_string(options.latencyMs)};
        std::string error;
        if (!simulator.Start(launch, &error)) {
            std::fprintf(stderr, "varokey-bench: %s\n", error.c_str());
            return 1;
        }
        SerialBackendOptions serial;
        serial.port = simulator.PtyPath();
        if (!Select_SerialBackend(serial, &error)) {
            std::fprintf(stderr, "varokey-bench: %s\n", error.c_str());
            return 1;
        }
        backend = Active_D2xxTable();
        D2xxTable counting = backend;
        counting.FT_Write = countingWrite;
        counting.FT_Read = countingRead;
        Set_D2xxTable(&counting);
        wire = {};

        const double cpuBefore = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        Run_Update();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpuSeconds() - cpuBefore;
        Set_D2xxTable(nullptr);
        simulator.Stop();

        if (DownloadState != eStateDone) {
            std::fprintf(stderr, "varokey-bench: update %d ended with \"%s\"\n", run,
                         outputs.status.c_str());
            return 1;
        }
        const double bound = (wire.written + wire.read) * bitsPerByte / baudRate + pauseSeconds;
        const double ratio = wall / bound;
        const double cpuShare = cpu / wall;
        worstRatio = std::max(worstRatio, ratio);
        worstCpuShare = std::max(worstCpuShare, cpuShare);
        std::printf("update %d: wall %.3f s, line-time bound %.3f s (%llu packets, %llu bytes "
                    "sent, %llu received), ratio %.3f, CPU %.3f s = %.1f%% of wall\n",
                    run, wall, bound, wire.framesWritten, wire.written, wire.read, ratio, cpu,
                    100 * cpuShare);
        std::fflush(stdout);
    }
    Set_MainWindowOutputs(nullptr);
    std::printf("worst: ratio %.3f, CPU %.1f%% of wall\n", worstRatio, 100 * worstCpuShare);
    return 0;
}
