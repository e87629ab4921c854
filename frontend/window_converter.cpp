#include "window_converter.h"

#include <algorithm>
#include <utility>

#include "flow/plain_text.h"
#include "flow/run_outcome_text.h"
#include "front_end_session.h"
#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "platform_options.h"

WindowConverter Window_Converter(const FrontEndSession& session)
{
    return {session.Converter_Text(), [&session]() -> std::string {
                if (session.ConverterStillMissing())
                    return Platform_WindowNoConverterMessage();
                // The backend's own words on a port that is gone send the user to a
                // terminal (`ls /dev/ttyUSB*`, `varokeyupdate-cli --list`).
                if (!session.ConverterStillListed())
                    return Fill_Message(
                        Tr("The converter the update writes to, %1, is not there any more: it "
                           "was unplugged or lost power. Plug the VARO-Adapter in again and "
                           "click \"Update\"; should it come back under another port, start "
                           "the program again."),
                        {Neutralise_ControlCharacters(session.Converter().port)});
                return {};
            }};
}

std::vector<std::string> Window_OutcomeParagraphs(const UpdateOutcome& outcome,
                                                  const std::vector<std::string>& diagnostics,
                                                  const WindowConverter& converter)
{
    if (!outcome.done && outcome.failure.kind == RunFailureKind::eOpenFailed && converter.absence) {
        if (std::string words = converter.absence(); !words.empty())
            return {words};
    }
    std::vector<std::string> paragraphs = Outcome_Paragraphs(outcome, diagnostics, ReadAgainBy::eLogoClick);
    for (std::string& paragraph : paragraphs)
        paragraph = Window_Words(std::move(paragraph));
    return paragraphs;
}

std::string Window_Words(std::string message)
{
    std::replace(message.begin(), message.end(), '`', '"');
    return message;
}

ConverterChooserTexts Converter_ChooserTexts()
{
    // The three headings follow the order of the cells in Converter_ChooserRow.
    return {Tr("Choose the converter"),
            Tr("Several FTDI converters are plugged in. Choose the one the VARO-Adapter is "
               "on; the update is written through it."),
            {Tr("Port"), Tr("Description"), Tr("USB serial number")}};
}

std::array<std::string, 3> Converter_ChooserRow(const ConverterInfo& converter)
{
    // What the device calls itself, as its label and the system's device list show it:
    // Windows's name for a COM port repeats the port ("USB Serial Port (COM3)"), which has
    // a column of its own, and the backend's name ("com", "tty") is no word of the user's.
    std::string what = converter.product;
    const std::string repeated = " (" + converter.port + ")";
    if (!converter.port.empty() && what.size() > repeated.size() && what.ends_with(repeated))
        what.resize(what.size() - repeated.size());
    if (what.empty())
        what = Tr("FTDI converter");
    // Everything here comes from the device: nothing of it may steer the display.
    return {Neutralise_ControlCharacters(converter.port), Neutralise_ControlCharacters(what),
            converter.serial.empty() ? std::string("-") : Neutralise_ControlCharacters(converter.serial)};
}
