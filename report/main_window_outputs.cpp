#include "main_window_outputs.h"

namespace {

// Used until a front end installs its outputs, so that the engine never dereferences null.
class DiscardingOutputs final : public MainWindowOutputs {
public:
    void SetStatusColour(StatusColour) override {}
    void SetStatusText(const char*) override {}
    void RepaintStatus() override {}
    void SetProgress(int) override {}
    void RepaintProgress() override {}
    void RepaintMainWindow() override {}
    void AppendLogLine(const char*) override {}
};

DiscardingOutputs discarding;
MainWindowOutputs* current = &discarding;

}  // namespace

void Set_MainWindowOutputs(MainWindowOutputs* outputs)
{
    current = outputs ? outputs : &discarding;
}

MainWindowOutputs& Main_WindowOutputs()
{
    return *current;
}

void Log_Line(const char* text)
{
    current->AppendLogLine(text ? text : "");
}
