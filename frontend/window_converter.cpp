/*
 * Prepares what a window shows about the converter: its name, the paragraphs after a run, and the
 * titles and rows of the list to choose from. The session supplies the facts, and this code turns
 * them into translated text.
 */
#include "window_converter.h"

#include "flow/plain_text.h"
#include "flow/run_outcome_text.h"
#include "front_end_session.h"
#include "i18n/translate.h"
#include "platform_options.h"

WindowConverter Window_Converter(const FrontEndSession& session)
{
    // The text is fixed now, but the lambda asks the session at each call and holds a reference,
    // so the session must outlive the result.
    return {session.Converter_Text(), [&session] { return session.ConverterStillMissing(); }};
}

std::vector<std::string> Window_OutcomeParagraphs(const UpdateOutcome& outcome,
                                                  const std::vector<std::string>& diagnostics,
                                                  const WindowConverter& converter)
{
    // The function is tested for being empty before it is called, and it looks for converters only
    // after a failed open.
    if (!outcome.done && outcome.failure.kind == RunFailureKind::eOpenFailed &&
        converter.missing && converter.missing())
        return {Platform_WindowNoConverterMessage()};
    return Outcome_Paragraphs(outcome, diagnostics, ReadAgainBy::eLogoClick);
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
    // With no product name and the backend "tty", the cell reads "FTDI converter (tty)".
    const std::string what = converter.product.empty() ? std::string(Tr("FTDI converter"))
                                                       : converter.product;
    // Everything here comes from the device: nothing of it may steer the display.
    return {Neutralise_ControlCharacters(converter.port),
            Neutralise_ControlCharacters(what + " (" + converter.backend + ")"),
            converter.serial.empty() ? std::string("-") : Neutralise_ControlCharacters(converter.serial)};
}
