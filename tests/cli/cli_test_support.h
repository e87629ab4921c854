#pragma once
// What the terminal front end's program tests share: the program, a virtual stick of the
// test's own, and an environment that keeps the machine's stick library and history out.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_program.h"
#include "frontend/sim_launcher.h"
#include "tests/support/temp_folder.h"

inline const std::string cli = VAROKEY_CLI_PATH;
inline const char* const notNewerWarning =
    "Warnung: die neue Firmwareversion ist nicht aktueller\nals die derzeitige auf dem VaroStick!";
inline const char* const noStickText = "Fehler: kein VaroStick am System angeschlossen!";
// A stick library path that cannot exist, so that no stick is ever found.
inline const char* const missingLibrary = "/nonexistent/varokey-test/libkorva.so";

// The whole of a file; empty when it cannot be read.
inline std::string Read_File(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool contains(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

inline std::string report(const ProgramRun& run)
{
    return "exit " + std::to_string(run.exitCode) + (run.timedOut ? " (timed out)" : "") +
           "\n--- stdout\n" + run.out + "\n--- stderr\n" + run.err;
}

// A fresh empty folder in the test program's temporary folder.
inline std::string Fresh_Folder(const std::string& name)
{
    const std::filesystem::path folder = Test_Temp_Folder() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// Keeps the maker's library out of reach, whatever the machine has configured, and the
// history of updates in a folder of the test's own. Our own messages come in English,
// whatever the locale of the machine running the tests.
inline ProgramOptions isolated()
{
    ProgramOptions options;
    options.unsetEnv = {"VAROKEY_STICK_LIBRARY", "VAROKEY_SIM_SOCKET", "NO_COLOR",
                        "LC_ALL", "LC_MESSAGES", "LANGUAGE"};
    options.setEnv = {"XDG_STATE_HOME=" + Fresh_Folder("state"), "LANG=C.UTF-8"};
    return options;
}

class VirtualStick {
public:
    explicit VirtualStick(std::vector<std::string> extraArgs, bool downloadMode = false)
    {
        SimulatorLaunch launch;
        launch.extraArgs = std::move(extraArgs);
        launch.downloadMode = downloadMode;
        started_ = simulator_.Start(launch, &error_);
    }
    bool started() const { return started_; }
    const std::string& error() const { return error_; }
    const std::string& pty() const { return simulator_.PtyPath(); }
    std::string socketEnv() const { return "VAROKEY_SIM_SOCKET=" + simulator_.SocketPath(); }
    // Ends the virtual stick, which then writes its --report.
    void stop() { simulator_.Stop(); }

private:
    SimulatorProcess simulator_;
    std::string error_;
    bool started_ = false;
};
