#include "diagnostic_log.h"

#include <cstdio>
#include <string>
#include <vector>

#include "stick/diagnostics.h"
#include "report/main_window_outputs.h"
#include "user_download_unit.h"

namespace {

std::vector<std::string>& earlyLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void logLines(const std::string& message)
{
    // One log line per line of the message.
    std::size_t start = 0;
    while (start <= message.size()) {
        const std::size_t end = message.find('\n', start);
        const std::string line = message.substr(start, end == std::string::npos ? std::string::npos : end - start);
        Log_Line(line.c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

}  // namespace

void Install_DiagnosticLog()
{
    Set_DiagnosticSink([](const std::string& message) {
        std::fprintf(stderr, "varokeyupdate: %s\n", message.c_str());
        std::fflush(stderr);
        if (Form2)
            logLines(message);
        else
            earlyLines().push_back(message);
    });
}

void Flush_EarlyDiagnostics()
{
    for (const auto& message : earlyLines())
        logLines(message);
    earlyLines().clear();
}
