// The virtual stick is a Linux program behind a pseudo-terminal; the Windows programs do
// not offer --simulate, and a caller that asks anyway is told why.

#include "sim_launcher.h"

#include "i18n/translate.h"

SimulatorProcess::~SimulatorProcess() = default;

bool SimulatorProcess::Start(const SimulatorLaunch&, std::string* error)
{
    if (error)
        *error = Tr("the virtual stick runs on Linux only");
    return false;
}

void SimulatorProcess::Stop() {}

std::string Find_SimulatorExecutable()
{
    return {};
}

std::string Find_SimulatorStickLibrary()
{
    return {};
}
