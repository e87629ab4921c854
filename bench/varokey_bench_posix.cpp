// varokey-bench: runs full updates in this process and compares the wall time with what
// the line itself needs. With the tty backend (the default) the update goes to
// varokey-stick-sim, which paces its pseudo-terminal at 115200 baud; with --backend d2xx it
// goes through FTDI's library as the d2xx backend loads it, here libftd2xx-model.so, a
// full-speed FTDI converter modelled in time in front of the same boot loader emulator.
//
// The update is stop-and-wait: each packet is sent, then its answer awaited. So no run can
// be faster than the 1000 ms pause and, for every packet, the time its frame and its answer
// frame take on the wire at 10 bit times per byte (8N1): the line's bound, computed from the
// bytes that actually went through the D2XX table, resends included. The run also waits for
// a settled line before the header (no block's answer may come again when the header is
// answered); the second ratio is to the bound with that wait.
//
// Against the virtual stick it then runs one update in which one block's frame is lost and
// one in which one block is answered late, and prints what each costs beside the clean ones.

#include <dlfcn.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "bench/ftdi_converter_model.h"
#include "bench/line_time_bound.h"
#include "bench/wire_count.h"
#include "bench/model_hooks.h"
#include "frontend/sim_launcher.h"
#include "report/main_window_outputs.h"
#include "serial/backend_table.h"
#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"
#include "transfer/update_run.h"

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Options {
    std::string backend = "tty";
    int latencyMs = 0;
    int costMicroseconds = 1000;
    bool outAtCompletion = false;
    bool statusPackets = true;
    int runs = 3;
    bool faultCosts = true;  // tty: also one update with a lost frame and one with a late answer
};

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: varokey-bench [--backend tty|d2xx|libftdi] [--latency MS] [--cost-us US]\n"
                 "                     [--out-at-completion] [--no-status-packets] [--runs N]\n"
                 "                     [--clean-only]\n"
                 "Runs N full updates (default 3) and prints the wall time, the stop-and-wait\n"
                 "line-time bound with and without the wait before the header, the ratios to\n"
                 "both and the CPU time.\n"
                 "  tty   against varokey-stick-sim, paced at 115200 baud, with the converter\n"
                 "        answer latency MS (default 0); then one update in which block 60's\n"
                 "        frame is lost and one in which it is answered 3.5 s late, and what\n"
                 "        each costs beside the clean ones (--clean-only leaves them out)\n"
                 "  d2xx  through the d2xx backend and a modelled full-speed FTDI converter\n"
                 "        (latency timer 16 ms from the factory) whose USB transfers cost US\n"
                 "        microseconds each (default 1000); also prints the USB transfers\n"
                 "  libftdi  the same converter model behind the libftdi backend's calls\n"
                 "        (only in builds with libftdi)\n"
                 "  --out-at-completion  the model's OUT bytes reach the chip only when their\n"
                 "        transfer completes (default: at once, while the caller waits)\n"
                 "  --no-status-packets  the model's chip sends nothing when idle, as QEMU's\n"
                 "        emulated FT232B (libftdi): reads wait for data or their time-out\n");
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

// A backend this build has (a row in the backend table) and the benchmark can run: tty
// against the virtual stick, d2xx over the model library, the others over a model hook.
bool benchable(const std::string& backend)
{
    return Find_SerialBackend(backend)
           && (backend == "tty" || backend == "d2xx" || varokey::bench::Find_ModelHook(backend));
}

bool parse(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            usage(stdout);
            std::exit(0);
        }
        if (arg == "--no-status-packets") {
            options->statusPackets = false;
            continue;
        }
        if (arg == "--out-at-completion") {
            options->outAtCompletion = true;
            continue;
        }
        if (arg == "--clean-only") {
            options->faultCosts = false;
            continue;
        }
        if (arg == "--backend" && i + 1 < argc && benchable(argv[i + 1])) {
            options->backend = argv[++i];
            continue;
        }
        int* target = arg == "--latency"   ? &options->latencyMs
                      : arg == "--runs"    ? &options->runs
                      : arg == "--cost-us" ? &options->costMicroseconds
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

// The model library the d2xx backend loaded, reached for its settings and counters.
class ConverterModelLibrary {
public:
    bool Attach(std::string* error)
    {
        handle_ = dlopen(VAROKEY_D2XX_MODEL_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (handle_) {
            setCost_ = reinterpret_cast<void (*)(unsigned long long)>(
                dlsym(handle_, "ConverterModel_SetTransferCost"));
            counters_ = reinterpret_cast<void (*)(varokey::bench::ConverterCounters*)>(
                dlsym(handle_, "ConverterModel_Counters"));
            setOutAtCompletion_ = reinterpret_cast<void (*)(int)>(
                dlsym(handle_, "ConverterModel_SetOutDataAtCompletion"));
        }
        if (!setCost_ || !counters_ || !setOutAtCompletion_) {
            *error = std::string("the converter model ") + VAROKEY_D2XX_MODEL_PATH
                     + " is not loaded or lacks its controls";
            return false;
        }
        return true;
    }
    ~ConverterModelLibrary()
    {
        if (handle_)
            dlclose(handle_);
    }
    void SetTransferCost(std::chrono::nanoseconds cost) { setCost_(cost.count()); }
    void SetOutDataAtCompletion(bool on) { setOutAtCompletion_(on ? 1 : 0); }
    varokey::bench::ConverterCounters Counters()
    {
        varokey::bench::ConverterCounters counters;
        counters_(&counters);
        return counters;
    }

private:
    void* handle_ = nullptr;
    void (*setCost_)(unsigned long long) = nullptr;
    void (*counters_)(varokey::bench::ConverterCounters*) = nullptr;
    void (*setOutAtCompletion_)(int) = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, &options))
        return 2;
    const bool model = options.backend != "tty";
    if (model) {
        // The model sleeps for a tenth of a millisecond at a time; the default timer slack
        // of 50 us would add half of that again to every USB transfer.
        prctl(PR_SET_TIMERSLACK, 1UL);
    }

    varokey::bench::OutcomeOnly outputs;
    Set_MainWindowOutputs(&outputs);
    // Other work on the machine delays both processes' wake-ups; say how busy it was.
    double load[1] = {0};
    getloadavg(load, 1);
    if (model) {
        std::printf("varokey-bench: %d update(s) through the %s backend and the converter model, "
                    "115200 baud, %.3f ms per USB transfer (load average %.2f)\n",
                    options.runs, options.backend.c_str(), options.costMicroseconds / 1000.0,
                    load[0]);
    } else {
        std::printf("varokey-bench: %d update(s) against the virtual stick, 115200 baud, "
                    "converter latency %d ms (load average %.2f)\n",
                    options.runs, options.latencyMs, load[0]);
    }

    varokey::bench::WorstFigures worst;
    std::vector<double> cleanWalls;
    // One update; `faults` are varokey-stick-sim's fault options (tty only). False when it
    // could not run or did not end in success.
    const auto update = [&](int run, const std::vector<std::string>& faults,
                            varokey::bench::TimedUpdate* result) {
        // A fresh virtual stick each time: after a good update it boots the new image
        // and leaves download mode. The converter model starts a fresh one at each open.
        SimulatorProcess simulator;
        ConverterModelLibrary modelLibrary;
        SerialBackendOptions serial;
        serial.backend = options.backend;
        std::string error;
        const varokey::bench::ModelHook* hook = varokey::bench::Find_ModelHook(options.backend);
        const auto outData = options.outAtCompletion
                                 ? varokey::bench::FtdiConverterModel::OutData::eAtCompletion
                                 : varokey::bench::FtdiConverterModel::OutData::eAtStart;
        if (hook) {
            hook->install(std::chrono::microseconds(options.costMicroseconds), outData,
                          options.statusPackets);
        } else if (model) {
            serial.d2xxLibrary = VAROKEY_D2XX_MODEL_PATH;
        } else {
            SimulatorLaunch launch;
            launch.downloadMode = true;
            launch.extraArgs = {"--latency", std::to_string(options.latencyMs)};
            launch.extraArgs.insert(launch.extraArgs.end(), faults.begin(), faults.end());
            if (!simulator.Start(launch, &error)) {
                std::fprintf(stderr, "varokey-bench: %s\n", error.c_str());
                return false;
            }
            serial.port = simulator.PtyPath();
        }
        if (!Select_SerialBackend(serial, &error)
            || (model && !hook && !modelLibrary.Attach(&error))) {
            std::fprintf(stderr, "varokey-bench: %s\n", error.c_str());
            return false;
        }
        if (model && !hook) {
            modelLibrary.SetTransferCost(std::chrono::microseconds(options.costMicroseconds));
            modelLibrary.SetOutDataAtCompletion(options.outAtCompletion);
        }
        *result = varokey::bench::Time_Update(cpuSeconds);
        const auto& [outcome, wall, cpu, wire] = *result;
        if (!model)
            simulator.Stop();

        if (!outcome.done) {
            std::fprintf(stderr, "varokey-bench: update %d ended with \"%s\" after %.3f s, %llu "
                         "packets sent", run, outputs.status.c_str(), wall, wire.framesWritten);
            if (hook)
                std::fprintf(stderr, ", %llu USB reads timed out with data",
                             static_cast<unsigned long long>(hook->counters().timedOutWithData));
            std::fprintf(stderr, "\n");
            return false;
        }
        const varokey::bench::UpdateFigures figures = varokey::bench::Figures_Of(*result);
        if (faults.empty())
            worst.Add(figures);
        varokey::bench::Print_Update(run, *result, figures);
        // The same figures for scripts, one key=value per field.
        std::printf("run=%d backend=%s", run, options.backend.c_str());
        if (model) {
            const varokey::bench::ConverterCounters usb =
                hook ? hook->counters() : modelLibrary.Counters();
            std::printf(" transfer_cost_ms=%.3f out_data=%s usb_writes=%llu usb_reads=%llu"
                        " timed_out_with_data=%llu",
                        options.costMicroseconds / 1000.0,
                        options.outAtCompletion ? "at_completion" : "at_start",
                        static_cast<unsigned long long>(usb.usbWrites),
                        static_cast<unsigned long long>(usb.usbReads),
                        static_cast<unsigned long long>(usb.timedOutWithData));
        } else {
            std::printf(" latency_ms=%d", options.latencyMs);
        }
        varokey::bench::Print_UpdateFields(*result, figures);
        std::printf("\n");
        std::fflush(stdout);
        return true;
    };
    for (int run = 1; run <= options.runs; ++run) {
        varokey::bench::TimedUpdate timed;
        if (!update(run, {}, &timed))
            return 1;
        cleanWalls.push_back(timed.wall);
    }
    if (!model && options.faultCosts) {
        // What a fault costs beside the fastest clean update: a frame lost on its way (the
        // boot loader never sees it), and an answer that comes 3.5 s after its frame.
        const double clean = *std::min_element(cleanWalls.begin(), cleanWalls.end());
        const struct {
            const char* name;
            std::vector<std::string> faults;
        } costs[] = {{"lost_frame", {"--silent", "60"}},
                     {"late_answer", {"--late", "60", "--late-ms", "3500"}}};
        int run = options.runs;
        for (const auto& cost : costs) {
            std::printf("with one fault (%s at packet 60):\n", cost.name);
            varokey::bench::TimedUpdate timed;
            if (!update(++run, cost.faults, &timed))
                return 1;
            std::printf("cost=%s extra_s=%.3f clean_s=%.3f wall_s=%.3f\n", cost.name,
                        timed.wall - clean, clean, timed.wall);
        }
    }
    Set_MainWindowOutputs(nullptr);
    varokey::bench::Print_Worst(worst);
    return 0;
}
