#include "diagnostic_log.h"

#include <cstdio>
#include <string>
#include <vector>

#include "failure_notice.h"
#include "report/diagnostics.h"
#include "report/main_window_outputs.h"
#include "user_download_unit.h"

namespace {

std::vector<std::string>& earlyLines()
{
    static std::vector<std::string> lines;
    return lines;
}

QStringList& recent()
{
    static QStringList messages;
    return messages;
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

// Outside a run a diagnostic is shown at once; during a run it waits for the outcome,
// which shows it with the run's reason.
void showInNotice(const QString& message)
{
    if (Form2 && !Form2->Run_InProgress())
        Notice_Of(*Form2).Add_Paragraph(message);
}

}  // namespace

void Install_DiagnosticLog()
{
    Set_DiagnosticSink([](const std::string& message) {
        std::fprintf(stderr, "varokeyupdate: %s\n", message.c_str());
        std::fflush(stderr);
        const QString text = QString::fromStdString(message).trimmed();
        if (!text.isEmpty() && !recent().contains(text))
            recent() << text;
        if (Form2) {
            logLines(message);
            showInNotice(text);
        } else {
            earlyLines().push_back(message);
        }
    });
}

void Flush_EarlyDiagnostics()
{
    for (const auto& message : earlyLines())
        logLines(message);
    earlyLines().clear();
    for (const QString& message : recent())
        showInNotice(message);
}

QStringList Recent_Diagnostics()
{
    return recent();
}

void Forget_RecentDiagnostics()
{
    recent().clear();
}

QString Diagnostics_Note()
{
    return recent().join(QStringLiteral("\n\n"));
}
