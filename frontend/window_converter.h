#pragma once
// What the windows know of the converter they write to, and what they say after a run
// about it: a window's user has no terminal, so a converter that is not there is
// explained in the window's own words (cable, driver, the system's device list) rather
// than with command-line options.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "flow/update_flow.h"
#include "serial/serial_backend.h"

class FrontEndSession;

struct WindowConverter {
    // The converter in words ("COM5 (com, FT232R USB UART, USB serial A10KZ3BD)"), for
    // the status line before a run; empty when none was chosen.
    std::string text;
    // The window's words when the converter is not there now (none was at start-up and
    // none is now, or the one found then is unplugged), for a run that could not open it;
    // empty while it is there.
    std::function<std::string()> absence;
};

// The session's converter for its window; the session must outlive the result.
[[nodiscard]] WindowConverter Window_Converter(const FrontEndSession& session);

// The paragraphs a window shows below its controls after an update click: the flow's
// outcome paragraphs in the window's words (Window_Words), or, when the run could not
// open the converter because it is not there, the window's words on what to check.
[[nodiscard]] std::vector<std::string> Window_OutcomeParagraphs(const UpdateOutcome& outcome,
                                                                const std::vector<std::string>& diagnostics,
                                                                const WindowConverter& converter);

// A message of the core as a window shows it: a command quoted for a terminal
// (`dmesg`) in plain quotes, for a window has no code font to set it apart in.
[[nodiscard]] std::string Window_Words(std::string message);

// The words of the windows' box for choosing among several converters, translated.
struct ConverterChooserTexts {
    std::string caption;
    std::string question;
    std::array<std::string, 3> headings;  // port, description, USB serial number
};
[[nodiscard]] ConverterChooserTexts Converter_ChooserTexts();
// One converter as the chooser lists it: its port, what it is (its product name, without
// the port a Windows name repeats), and its USB serial number.
[[nodiscard]] std::array<std::string, 3> Converter_ChooserRow(const ConverterInfo& converter);
