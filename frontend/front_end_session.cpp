#include "front_end_session.h"

#include <algorithm>
#include <cstdio>

#include "flow/plain_text.h"
#include "flow/update_flow.h"
#include "frontend/platform_options.h"
#include "i18n/translate.h"
#include "report/diagnostics.h"
#include "serial/backend_table.h"
#include "serial/port_kind.h"
#include "serial/serial_channel.h"
#include "serial/serial_port.h"
#include "stick/stick_library.h"

namespace {

bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

// Fills the single %s of a translated pattern; a result over 1023 bytes is cut.
std::string format(const char* pattern, const std::string& a)
{
    char text[1024];
    std::snprintf(text, sizeof text, pattern, a.c_str());
    return text;
}

}  // namespace

namespace {

// Falls back to the USB serial number for a converter listed without a port. The text goes into
// messages, so control characters are taken out of it.
std::string shownPortOf(const ConverterInfo& converter)
{
    return Neutralise_ControlCharacters(converter.port.empty() ? converter.serial
                                                               : converter.port);
}

}  // namespace

bool FrontEndSession::chooseConverter(const SerialBackendOptions& serial, ConverterInfo* chosen,
                                      std::string* error, const ConverterChooser& choose)
{
    std::vector<std::string> notes;
    const auto candidates = List_FtdiConverters(serial, serial.backend, &notes);
    const std::string shownPort = Neutralise_ControlCharacters(serial.port);
    if (Port_IsPath(serial.port) && Port_IsOwnTerminal(serial.port))
        return fail(error, format(Tr("--port %s is the terminal this program runs in, not a "
                                     "converter; name the VARO-Adapter's converter (see "
                                     "varokeyupdate-cli --list)."),
                                  shownPort));
    if (!serial.port.empty() && !Port_IsPath(serial.port)) {
        // Two converters with the same USB serial number: taking the first would be a guess,
        // as it would be without --port.
        std::vector<ConverterInfo> same;
        std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(same),
                     [&](const ConverterInfo& c) { return c.serial == serial.port; });
        if (same.size() > 1) {
            needsChoice_ = true;
            return fail(error, format(Tr("Several FTDI converters have the USB serial number "
                                         "\"%s\"; name the VARO-Adapter's by its port:"),
                                      shownPort) +
                                   "\n" + Format_Converters(same));
        }
    }
    // The converter as its listing has it goes to the backend, which opens it by the name
    // the listing gives it: its port, or its USB serial number.
    ConverterChoice choice = Choose_Converter(serial, candidates, chosen);
    if (choice == ConverterChoice::eSeveral && choose) {
        const std::optional<std::size_t> picked = choose(candidates);
        if (!picked || *picked >= candidates.size()) {
            choiceCancelled_ = true;
            return fail(error, Tr("No converter was chosen, so nothing was written."));
        }
        *chosen = candidates[*picked];
        choice = ConverterChoice::eChosen;
    }
    switch (choice) {
    case ConverterChoice::eChosen:
        return true;
    case ConverterChoice::eNoneFound:
        // Not decided here: the backend looks again, and names what it looked for, when
        // the run opens it.
        noneFound_ = serial.port.empty();
        return true;
    case ConverterChoice::eSeveral:
        needsChoice_ = true;
        return fail(error, std::string(Tr("Several FTDI converters are plugged in; name the "
                                          "VARO-Adapter's with --port PORT or --port "
                                          "USB-SERIAL:")) +
                               "\n" + Format_Converters(candidates));
    case ConverterChoice::eUnknownSerial:
    {
        std::string message =
            format(Platform_UnknownSerialPattern(), shownPort) +
            "\n" +
            (candidates.empty() ? std::string(Tr("No FTDI converter was found."))
                                : Format_Converters(candidates));
        for (const auto& note : notes)
            message += "\n" + note;
        return fail(error, message);
    }
    }
    return true;
}

bool FrontEndSession::Open(const FrontEndOptions& options, std::string* error, bool serial,
                           const ConverterChooser& choose)
{
    Close();
    needsChoice_ = false;
    choiceCancelled_ = false;
    noneFound_ = false;
    serial_ = options.serial;
    SerialBackendOptions serialOptions = options.serial;
    ChosenPort chosen;
    chosen.virtualStick = options.simulate;
    std::string stickLibrary = options.stickLibrary;

    if (options.simulate) {
        simulator_ = std::make_unique<SimulatorProcess>();
        SimulatorLaunch launch;  // application mode: the stick library switches it
        std::string why;
        if (!simulator_->Start(launch, &why)) {
            simulator_.reset();
            return fail(error, format(Tr("the virtual stick could not be started: %s"), why));
        }
        serialOptions.port = simulator_->PtyPath();
        chosen.converter = {"tty", serialOptions.port, {}, Tr("virtual stick (varokey-stick-sim)"), {}};
        if (stickLibrary.empty())
            stickLibrary = Find_SimulatorStickLibrary();
    }

    // Without the stick library every query reports "no stick"; the user can still go on.
    std::string diagnostic;
    if (!Load_StickLibrary(stickLibrary, &diagnostic))
        Report_Diagnostic(diagnostic);
    if (!serial)
        return true;

    if (!options.simulate && !chooseConverter(serialOptions, &chosen.converter, error, choose)) {
        Close();
        return false;
    }
    std::string why;
    if (!Select_SerialBackend(serialOptions, chosen, options.backendGiven, &why)) {
        Close();
        return fail(error, why);
    }
    // A port the user named is tried now, before the first question, so that a wrong one
    // ends here with its reason; the run opens it again.
    if (!options.simulate && Port_IsPath(options.serial.port)) {
        Clear_LastDiagnostic();
        if (const std::int32_t opened = Open_ComPort(); opened != 0) {
            const std::string why = !Last_Diagnostic().empty()
                                        ? Last_Diagnostic()
                                        : format(Tr("The serial port %s could not be opened."),
                                                 shownPortOf(Converter()));
            Close_ComPort();
            Close();
            // An update asked for that ends here is an update that failed, and the history
            // says so as it does for a run that cannot open the port.
            Record_PortNotOpened(why);
            return fail(error, why);
        }
        Close_ComPort();
        // A port that is no FTDI converter's is said before the first question, so that
        // the user knows what the go-ahead would write to; the run's log says it again.
        if (const std::string note = Port_NotFtdiNote(options.serial.port); !note.empty())
            Report_Diagnostic(note);
    }
    return true;
}

// Searches anew at each call, so a converter plugged in since Open turns the answer to false. It
// stays false without a search when Open had found one or a port was named.
bool FrontEndSession::ConverterStillMissing() const
{
    if (!noneFound_)
        return false;
    std::vector<std::string> notes;
    return List_FtdiConverters(serial_, serial_.backend, &notes).empty();
}

bool FrontEndSession::ConverterStillListed() const
{
    const ConverterInfo& chosen = Converter();
    if (simulator_ || (chosen.product.empty() && chosen.serial.empty()))
        return true;  // not from a listing
    std::vector<std::string> notes;
    const std::vector<ConverterInfo> now = List_FtdiConverters(serial_, chosen.backend, &notes);
    return std::any_of(now.begin(), now.end(), [&chosen](const ConverterInfo& listed) {
        return listed.port == chosen.port && listed.serial == chosen.serial;
    });
}

const ConverterInfo& FrontEndSession::Converter() const
{
    return Chosen_Port().converter;
}

std::string FrontEndSession::Converter_Text() const
{
    const ConverterInfo& converter = Converter();
    if (converter.port.empty() && converter.serial.empty())
        return {};
    return Describe_Converter(converter);
}

// Can be called repeatedly and on a session that was never opened. The library is unloaded while
// the simulator still runs, and the simulator is stopped after it.
void FrontEndSession::Close()
{
    Unload_StickLibrary();
    if (simulator_) {
        simulator_->Stop();
        simulator_.reset();
    }
}

FrontEndSession::~FrontEndSession()
{
    Close();
}
