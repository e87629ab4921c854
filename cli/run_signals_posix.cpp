#include "run_signals.h"

#include "transfer/run_failure.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStop(int signal)
{
    stopSignal = signal;
    Request_RunStop();
}

}  // namespace

void Install_RunSignals()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGHUP, &ignore, nullptr);
    // Output into a file at the file-size limit (ulimit -f): the write fails with EFBIG,
    // which is a note at the end, instead of the signal ending the program mid-update.
    sigaction(SIGXFSZ, &ignore, nullptr);

    // No SA_RESTART: a question waiting for input returns at once, as if input ended.
    struct sigaction stop {};
    stop.sa_handler = onStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
}

int Stop_Signal()
{
    return stopSignal;
}
