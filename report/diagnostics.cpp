/*
 * Remembers the latest message and passes each one to the installed sink, or to standard error
 * when there is none.
 */
#include "diagnostics.h"

#include <cstdio>
#include <utility>

namespace {

std::function<void(const std::string&)>& sink()
{
    static std::function<void(const std::string&)> current;
    return current;
}

std::string& lastMessage()
{
    static std::string message;
    return message;
}

}  // namespace

void Report_Diagnostic(const std::string& message)
{
    // Stored before the sink runs, so a sink that asks for Last_Diagnostic gets this message.
    lastMessage() = message;
    if (sink()) {
        sink()(message);
        return;
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

void Set_DiagnosticSink(std::function<void(const std::string&)> newSink)
{
    sink() = std::move(newSink);
}

const std::string& Last_Diagnostic()
{
    return lastMessage();
}

void Clear_LastDiagnostic()
{
    lastMessage().clear();
}
