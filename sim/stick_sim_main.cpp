// varokey-stick-sim: a virtual VARO-Key for trying the updater without hardware.

#include <csignal>
#include <cstdio>
#include <limits.h>
#include <string>
#include <unistd.h>

#include "sim_options.h"
#include "virtual_stick_host.h"

namespace {

// Runs in signal context, so it only sets the flag; Run() sees it, leaves its loop and does the
// closing work there.
void requestStop(int)
{
    varokey::sim::VirtualStickHost::stopRequested = 1;
}

// The stick library sits beside the program the same way in the build tree and in an
// installation: <prefix>/bin/varokey-stick-sim and <prefix>/lib/varokey/.
std::string stickLibraryPath()
{
    char exe[PATH_MAX];
    // readlink adds no terminator, so the string below is built from n.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // Stays in use when the link cannot be read, and is then relative to the working directory.
    std::string prefix = "..";
    if (n > 0) {
        std::string path(exe, static_cast<std::size_t>(n));
        // /opt/x/bin/varokey-stick-sim becomes /opt/x/bin here and /opt/x on the next line.
        path.erase(path.rfind('/'));          // bin
        prefix = path.substr(0, path.rfind('/'));
    }
    return prefix + "/" VAROKEY_PRIVATE_LIBDIR "/libvarokey-sim-stick.so";
}

void announce(const varokey::sim::VirtualStickHost& host, const varokey::sim::SimOptions& options)
{
    const std::string library = stickLibraryPath();
    std::printf("varokey-stick-sim: a virtual VARO-Key, serial number %s, firmware \"%s\", in %s\n"
                "  serial line:    %s\n"
                "  control socket: %s\n"
                "Point a front end at it, for example:\n"
                "  VAROKEY_SIM_SOCKET=%s varokeyupdate-cli --port %s --stick-library %s\n"
                "The window (varokeyupdate) takes the same options. Stop the virtual stick with "
                "Ctrl+C.\n",
                options.identity.serial.c_str(), host.Stick().Firmware().c_str(),
                !host.Stick().ApplicationRunning() ? "its boot loader (as --state kept it)"
                : host.Stick().InDownloadMode()    ? "download mode"
                                                   : "application mode (initSwDownLoad switches it)",
                host.PtyPath().c_str(), host.SocketPath().c_str(), host.SocketPath().c_str(),
                host.PtyPath().c_str(), library.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace varokey::sim;
    SimOptions options;
    std::string error;
    if (!ParseSimOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "varokey-stick-sim: %s; try --help\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(SimUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("varokey-stick-sim %s\n", VAROKEY_VERSION);
        return 0;
    }

    // Installed before Start(), so a stop request that arrives during start-up is kept in the flag
    // and Run() ends without serving.
    struct sigaction stop{};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    // Writing to a peer that has gone then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    VirtualStickHost host(options);
    if (!host.Start(&error)) {
        std::fprintf(stderr, "varokey-stick-sim: %s\n", error.c_str());
        return 1;
    }
    // Needs a successful Start(), which opens the line whose path is printed.
    announce(host, options);
    return host.Run();
}
