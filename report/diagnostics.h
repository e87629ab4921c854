#pragma once
// Explanations for the user when a port or a library cannot be used: which one, the
// system's own reason, and what usually fixes it. They go to standard error unless a
// front end installs its own sink (the window also puts them into its log).

#include <functional>
#include <string>

void Report_Diagnostic(const std::string& message);
// nullptr restores the default (standard error).
void Set_DiagnosticSink(std::function<void(const std::string&)> sink);

// The last message reported since Clear_LastDiagnostic(): the update run clears it before
// it opens the channel and, when the open fails, hands it on as the failure's detail, so
// that the front ends can say why after "Fehler".
[[nodiscard]] const std::string& Last_Diagnostic();
void Clear_LastDiagnostic();
