#include "serial/serial_backend.h"

#include <algorithm>
#include <cstdio>

#include "i18n/translate.h"
#include "serial/backend_table.h"
#include "serial/ftdi_messages.h"
#include "serial/port_names.h"
#include "serial/serial_port.h"

namespace {

// An error does not discard converters that came with it: the note is added and the list is kept.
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

}  // namespace

std::vector<ConverterInfo> List_FtdiConverters(const SerialBackendOptions& options,
                                               const std::string& backend,
                                               std::vector<std::string>* notes)
{
    std::vector<ConverterInfo> all;
    for (const SerialBackendRow* row : SerialBackend_Rows()) {
        // A name that matches no row yields an empty list and no note.
        if (!backend.empty() && backend != row->name)
            continue;
        std::string error;
        auto found = row->list(options, &error);
        addListing(row->name, std::move(found), error, &all, notes);
    }
    return all;
}

ConverterChoice Choose_Converter(const SerialBackendOptions& options,
                                 const std::vector<ConverterInfo>& candidates,
                                 ConverterInfo* chosen)
{
    const std::string& port = options.port;
    ConverterInfo result;
    // Set before any search, so that `chosen` names a backend even when no converter is picked.
    // front() needs a table with at least one row.
    result.backend = options.backend.empty() ? SerialBackend_Rows().front()->name : options.backend;
    ConverterChoice choice = ConverterChoice::eChosen;
    if (port.empty()) {
        if (candidates.empty())
            choice = ConverterChoice::eNoneFound;
        else if (candidates.size() > 1)
            choice = ConverterChoice::eSeveral;
        else
            result = candidates.front();
    } else if (Port_IsPath(port)) {
        result.port = port;
        // Both the port and its by-id name are compared, so that a link finds the entry with
        // product and serial number; without a match the bare path set above stays.
        const auto it = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) {
            return Ports_Same(c.port, port) || (!c.byId.empty() && Ports_Same(c.byId, port));
        });
        if (it != candidates.end())
            result = *it;
    } else {
        // A USB serial number, or a direct-USB backend's own name for its converter
        // ("usb:1:4"). Only a converter a listing shows is ever chosen: a name that matches
        // none never falls back to whichever converter comes first.
        const auto it = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) {
            // The serial number is compared for every candidate, the port name only when the
            // backend's row is known and does not open listed ports.
            const SerialBackendRow* row = Find_SerialBackend(c.backend);
            return c.serial == port || (row && !row->opensListedPort && c.port == port);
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
    // Without a port the serial number leads, and it then appears again in the brackets.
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
    std::vector<std::string> names;
    for (const SerialBackendRow* row : SerialBackend_Rows())
        names.emplace_back(row->name);
    return names;
}

bool Select_SerialBackend(const SerialBackendOptions& options, const ChosenPort& chosen,
                          bool backendGiven, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const SerialBackendRow* row =
        options.backend.empty() ? SerialBackend_Rows().front() : Find_SerialBackend(options.backend);
    if (!row)
        return fail(SerialBackend_UnknownMessage(options.backend));
    // A backend that finds its converter on the USB bus knows no serial ports.
    if (!row->opensListedPort && Port_IsPath(options.port)) {
        const char* serialPorts = SerialBackend_Rows().front()->name;
        return fail(FtdiMessage(
            Tr("--port %1 names a serial port of the %3 backend; the %2 backend takes a "
               "converter's USB serial number (--list shows them) or, without --port, the "
               "first FTDI converter. Use --backend %4 for a serial port."),
            {options.port, row->name, serialPorts, serialPorts}));
    }

    std::vector<PortWay> ways;
    const SerialBackendRow* first =
        !backendGiven && row->triedFirst ? Find_SerialBackend(row->triedFirst) : nullptr;
    if (first) {
        // Not fatal: the way is passed over, and the log says why, at every open.
        PortWay way{first, {}, {}};
        way.bound = first->prepare(options, chosen.converter, &way.unusable);
        ways.push_back(std::move(way));
    }
    PortWay way{row, {}, {}};
    std::string why;
    way.bound = row->prepare(options, chosen.converter, &why);
    if (!way.bound.calls)
        return fail(why);
    ways.push_back(std::move(way));
    Bind_ChosenPort(chosen, std::move(ways));
    return true;
}

bool Select_SerialBackend(const SerialBackendOptions& options, std::string* error)
{
    const SerialBackendRow* row =
        options.backend.empty() ? SerialBackend_Rows().front() : Find_SerialBackend(options.backend);
    ChosenPort chosen;
    chosen.converter.backend = row ? row->name : options.backend;
    // The name as the backend's listing gives it: a port, or a USB serial number.
    (row && !row->opensListedPort ? chosen.converter.serial : chosen.converter.port) = options.port;
    return Select_SerialBackend(options, chosen, true, error);
}

std::vector<DefaultWay> Default_Ways(const SerialBackendOptions& options,
                                     const std::vector<ConverterInfo>& listed)
{
    const SerialBackendRow* row = SerialBackend_Rows().front();
    const SerialBackendRow* first = row->triedFirst ? Find_SerialBackend(row->triedFirst) : nullptr;
    std::vector<DefaultWay> ways;
    if (!first)
        return ways;
    // The first backend's listing tells whether its open would find a converter by its
    // USB serial number, as it does.
    std::string unusable;
    const std::vector<ConverterInfo> reached = first->list(options, &unusable);
    for (const ConverterInfo& converter : listed) {
        if (converter.backend != row->name)
            continue;
        DefaultWay way{converter, first->name, {}};
        const bool lists = std::any_of(reached.begin(), reached.end(), [&](const auto& c) {
            return !converter.serial.empty() && c.serial == converter.serial;
        });
        if (!unusable.empty())
            way.why = FtdiMessage(Tr("the %1 backend cannot be used"), {first->name});
        else if (converter.serial.empty())
            way.why = Tr("its USB serial number is not known");
        else if (!lists)
            way.why = FtdiMessage(Tr("the %1 backend lists no converter with its USB serial "
                                     "number"),
                                  {first->name});
        if (!way.why.empty())
            way.backend = row->name;
        ways.push_back(std::move(way));
    }
    return ways;
}

std::string Describe_DefaultWay(const DefaultWay& way)
{
    const std::string name = way.converter.port.empty() ? way.converter.serial : way.converter.port;
    if (way.why.empty())
        return FtdiMessage(Tr("Without --backend an update of %1 goes through the %2 backend."),
                           {name, way.backend});
    return FtdiMessage(Tr("Without --backend an update of %1 goes through the %2 backend: %3."),
                       {name, way.backend, way.why});
}
