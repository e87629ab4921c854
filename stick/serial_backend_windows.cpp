/*
 * Finds the converters behind COM ports, settles which one the user's options mean, and installs
 * the matching D2XX table. List_FtdiConverters gathers the candidates, Choose_Converter narrows
 * them to one or reports why it cannot, and two formatters turn converters into text.
 * Select_SerialBackend receives only the options, so a chosen converter reaches it only if the
 * caller carries the choice over into them.
 */
#include "serial_backend.h"

#include <cstdio>

#include "com_port_listing_windows.h"
#include "serial_backends_internal.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ftdi_messages.h"
#include "i18n/translate.h"

namespace {

// Errors and converters are handled independently, so a listing that reports both keeps both.
// `notes` may be null, `all` may not.
void addListing(const std::string& backend, std::vector<ConverterInfo> found,
                const std::string& error, std::vector<ConverterInfo>* all,
                std::vector<std::string>* notes)
{
    if (!error.empty() && notes)
        notes->push_back(backend + ": " + error);
    for (auto& converter : found) {
        if (converter.backend.empty())
            converter.backend = backend;
        all->push_back(std::move(converter));
    }
}

// Compares display names rather than raw text, so spellings that ComPort_DisplayName reduces to
// one name count as the same port.
bool samePath(const std::string& a, const std::string& b)
{
    return ComPort_DisplayName(a) == ComPort_DisplayName(b);
}

}  // namespace

std::vector<ConverterInfo> List_FtdiConverters(const SerialBackendOptions& options,
                                               const std::string& backend,
                                               std::vector<std::string>* notes)
{
    std::vector<ConverterInfo> all;
    std::string error;
    // Any other backend name yields an empty list without a note.
    if (backend.empty() || backend == "com") {
        auto found = List_ComConverters(&error);
        addListing("com", std::move(found), error, &all, notes);
    }
    (void)options;
    return all;
}

bool Port_IsPath(const std::string& port)
{
    return ComPort_IsName(port);
}

// `chosen` is written whatever the outcome, so check the returned choice first: for eNoneFound,
// eSeveral and eUnknownSerial it holds just the backend name.
ConverterChoice Choose_Converter(const SerialBackendOptions& options,
                                 const std::vector<ConverterInfo>& candidates,
                                 ConverterInfo* chosen)
{
    const std::string& port = options.port;
    ConverterInfo result;
    result.backend = options.backend.empty() ? "com" : options.backend;
    ConverterChoice choice = ConverterChoice::eChosen;
    if (port.empty()) {
        if (candidates.empty())
            choice = ConverterChoice::eNoneFound;
        else if (candidates.size() > 1)
            choice = ConverterChoice::eSeveral;
        else
            result = candidates.front();
    } else if (Port_IsPath(port)) {
        // A path that matches no candidate still counts as chosen, with only backend and port
        // filled in; a match replaces this with the full listing entry.
        result.port = port;
        const auto it = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) {
            return samePath(c.port, port) || (!c.byId.empty() && samePath(c.byId, port));
        });
        if (it != candidates.end())
            result = *it;
    } else {
        // A USB serial number, or a direct-USB backend's own name for its converter
        // ("usb:1:4"). Only a converter a listing shows is ever chosen: a name that matches
        // none never falls back to whichever converter comes first.
        const auto it = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) {
            return c.serial == port || (c.backend != "tty" && c.port == port);
        });
        if (it != candidates.end())
            result = *it;
        else
            choice = ConverterChoice::eUnknownSerial;
    }
    if (chosen)
        *chosen = result;
    return choice;
}

std::string Format_Converters(const std::vector<ConverterInfo>& converters)
{
    std::string text = Tr("BACKEND  PORT            USB SERIAL    PRODUCT / BY-ID NAME\n");
    for (const auto& c : converters) {
        char line[256];
        // The widths pad but never cut: a port longer than 15 characters pushes the rest of its
        // row to the right.
        std::snprintf(line, sizeof line, "%-8s %-15s %-13s %s\n", c.backend.c_str(),
                      c.port.c_str(), c.serial.empty() ? "-" : c.serial.c_str(),
                      c.product.empty() ? "-" : c.product.c_str());
        text += line;
        if (!c.byId.empty())
            text += std::string(38, ' ') + c.byId + "\n";
    }
    return text;
}

std::string Describe_Converter(const ConverterInfo& converter)
{
    // The port leads, with the serial number standing in when there is none. Untranslated, port
    // "COM3", product "UART" and serial "A1" give "COM3 (com, UART, USB serial A1)".
    std::string text = converter.port.empty() ? converter.serial : converter.port;
    text += " (" + converter.backend;
    if (!converter.product.empty())
        text += ", " + converter.product;
    if (!converter.serial.empty())
        text += ", " + FtdiMessage(Tr("USB serial %1"), {converter.serial});
    return text + ")";
}

std::vector<std::string> Available_SerialBackends()
{
    return {"com"};
}

bool Select_SerialBackend(const SerialBackendOptions& options, std::string* error)
{
    const D2xxTable* table = nullptr;
    std::string why;
    if (options.backend.empty() || options.backend == "com") {
        table = Prepare_ComBackend(options, &why);
    } else {
        std::string offered;
        for (const auto& name : Available_SerialBackends())
            offered += (offered.empty() ? "" : " ") + name;
        why = FtdiMessage(Tr("unknown serial backend \"%1\"; this build offers: %2"),
                          {options.backend, offered});
    }
    if (!table) {
        if (error)
            *error = why;
        return false;
    }
    Set_D2xxTable(table);
    return true;
}
