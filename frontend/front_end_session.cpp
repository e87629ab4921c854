#include "front_end_session.h"

#include <cstdio>

#include "flow/update_flow.h"
#include "i18n/translate.h"
#include "stick/diagnostics.h"
#include "stick/stick_library.h"

namespace {

bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

std::string format(const char* pattern, const std::string& a)
{
    char text[1024];
    std::snprintf(text, sizeof text, pattern, a.c_str());
    return text;
}

}  // namespace

bool FrontEndSession::chooseConverter(SerialBackendOptions* serial, std::string* error)
{
    std::vector<std::string> notes;
    const auto candidates = List_FtdiConverters(*serial, serial->backend, &notes);
    switch (Choose_Converter(*serial, candidates, &converter_)) {
    case ConverterChoice::eChosen:
        // The port backends (tty, com) open the port; the direct-USB backends take the
        // serial number.
        if (Port_IsPath(converter_.port))
            serial->port = converter_.port;
        else if (!serial->port.empty() && !Port_IsPath(serial->port) && !converter_.serial.empty())
            serial->port = converter_.serial;
        return true;
    case ConverterChoice::eNoneFound:
        // Not decided here: the backend names what it looked for when the run opens it.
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
            format(Tr("No FTDI converter has the USB serial number \"%s\" (a port is named "
                      "by its path, such as /dev/ttyUSB0)."),
                   serial->port) +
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

bool FrontEndSession::Open(const FrontEndOptions& options, std::string* error, bool serial)
{
    Close();
    needsChoice_ = false;
    converter_ = {};
    SerialBackendOptions serialOptions = options.serial;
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
        converter_ = {"tty", serialOptions.port, {}, Tr("virtual stick (varokey-stick-sim)"), {}};
        if (stickLibrary.empty())
            stickLibrary = Find_SimulatorStickLibrary();
    }

    // Without the stick library every query reports "no stick"; the user can still go on.
    std::string diagnostic;
    if (!Load_StickLibrary(stickLibrary, &diagnostic))
        Report_Diagnostic(diagnostic);
    if (!serial)
        return true;

    if (!options.simulate && !chooseConverter(&serialOptions, error)) {
        Close();
        return false;
    }
    std::string why;
    if (!Select_SerialBackend(serialOptions, &why)) {
        Close();
        return fail(error, why);
    }
    Set_UpdatePortName(converter_.port.empty() ? converter_.serial : converter_.port);
    return true;
}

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
