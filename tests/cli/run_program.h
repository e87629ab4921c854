#pragma once
// Runs a built program as a child process, bounded in time, and captures what it prints.

#include <chrono>
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;      // -1 when it did not exit normally
    bool timedOut = false;  // killed after the time limit
    bool killed = false;    // killed as killWhenSeen asked
    std::chrono::milliseconds elapsed{0};
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::vector<std::string> setEnv;    // "NAME=value"
    std::vector<std::string> unsetEnv;  // "NAME"
    // Standard input: /dev/null, or a pseudo-terminal that is fed `terminalInput`.
    bool stdinTerminal = false;
    std::string terminalInput;
    // Typed into that terminal once standard output shows `typeWhenSeen` (e.g. "\x03",
    // Ctrl+C, which the terminal turns into SIGINT for the program and its children).
    // With no `typeWhenSeen`, `typeText` is typed once the program has started; either way
    // `typeDelay` later.
    std::string typeWhenSeen;
    std::string typeText;
    std::chrono::milliseconds typeDelay{0};
    // Killed with SIGKILL (as a crash or a pulled plug ends it, with no say of its own)
    // `killDelay` after standard output has shown `killWhenSeen`.
    std::string killWhenSeen;
    std::chrono::milliseconds killDelay{0};
    std::chrono::milliseconds timeout{std::chrono::seconds(50)};
    // Standard output on a pseudo-terminal this many columns wide instead of a pipe (0).
    int outputTerminalColumns = 0;
};

ProgramRun Run_Program(const std::vector<std::string>& args, const ProgramOptions& options = {});
